//===- tests/log/log_options_test.cpp - vexmor-log's command line ---------===//
//
// The option table's parser: both spellings, numbers kept as given, and
// every option in --help.
//
//===----------------------------------------------------------------------===//

#include "log/run/log_options.h"

#include <gtest/gtest.h>

#include <string>

namespace vexmor::log {
namespace {

TEST(LogOptionsTest, TakesBothSpellingsAndKeepsNumbersAsGiven) {
  const char *Arguments[] = {"--csv=a.csv",     "--svg",     "b.svg",
                             "--per-cycle=0.5", "--tsc-mhz", "2599.998"};
  LogOptions Options = DefaultOptions();
  EXPECT_EQ(Options.PerCycle, 6);
  ASSERT_TRUE(ReadOptions(6, Arguments, Options).IsOk());
  EXPECT_EQ(Options.Path(WrittenFile::Csv), "a.csv");
  EXPECT_EQ(Options.Path(WrittenFile::Svg), "b.svg");
  EXPECT_EQ(Options.PerCycle, 0.5);
  EXPECT_EQ(Options.CounterMhz, 2599.998);
  for (const char *Option :
       {"--csv", "--svg", "--per-cycle", "--tsc-mhz", "--help", "--version"})
    EXPECT_NE(HelpText().find(Option), std::string::npos) << Option;
}

} // namespace
} // namespace vexmor::log
