//===- tests/log/recorder_test.cpp - The run read and handed on -----------===//
//
// The recorder over the system-call table: input that arrives at once, a
// clock that a sleep moves, and the rows the outputs are given.
//
//===----------------------------------------------------------------------===//

#include "log/account/block_accounts.h"
#include "log/log_test_helpers.h"
#include "log/run/recorder.h"
#include "log/system/posix/system_calls.h"
#include "log/text/exit_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

using test::FakeClock;
using test::KeptRows;

TEST(RecorderTest, WaitsOnceForTheRatesSpanThenUsesTheMeasuredRate) {
  const FakeClock Fake;
  static std::string Input;
  static std::vector<std::int64_t> Sleeps;
  Input = "Vexmor v1.0\n\rIPC per tick\n\r\r\nCorrection: 0\r\n";
  for (int Pass = 0; Pass < 3; ++Pass)
    Input += "Current: 3 Inst_takt: 3cycl 6   \r";
  Sleeps.clear();
  // The input comes at once, 5 ms after the start; a sleep moves the clock.
  System().Read = [](int, void *Buffer, std::size_t Size) {
    FakeClock::Now += 5'000'000;
    const std::size_t Count = std::min(Size, Input.size());
    std::memcpy(Buffer, Input.data(), Count);
    Input.erase(0, Count);
    return static_cast<ssize_t>(Count);
  };
  System().Nanosleep = [](const timespec *Wait, timespec *) {
    const std::int64_t Nanoseconds = NanosecondsOf(*Wait);
    Sleeps.push_back(Nanoseconds);
    FakeClock::Now += Nanoseconds;
    return 0;
  };
  KeptRows Kept;
  Recorder Run(6, std::nullopt, {&Kept});
  EXPECT_EQ(Run.Run(), Recorded);
  EXPECT_EQ(Sleeps,
            std::vector<std::int64_t>{MinRateSpanNanoseconds - 5'000'000});
  ASSERT_EQ(Kept.Rows.size(), 3U);
  for (const PassRow &Row : Kept.Rows)
    EXPECT_DOUBLE_EQ(Row.CounterMhz, 2500);
  EXPECT_DOUBLE_EQ(Kept.EndRate, 2500);
  // 200 million ticks a pass at 2500 MHz: 0.08 s each.
  EXPECT_DOUBLE_EQ(Kept.Rows.back().Seconds, 0.24);
}

/// A program whose output the test's reads give.
class GivenProgram final : public RunningProgram {
public:
  int Output() const override { return 0; }
  Writer FindWriter() override { return {-1, ""}; }
  ProgramEnd Reap(ProgramStop, int, void (*)(void *, const char *, std::size_t),
                  void *) override {
    return {"vexmor exited with status 0", false};
  }
};

/// Readings as blocks arrive, 0.1 s on a CPU for each pass they end.
class BlockReadings final : public PassAccounting {
public:
  void Start(pid_t, const std::string &) override {}
  const std::string &CounterNote() const override { return None; }
  void Arrived(std::uint64_t EndsPass) override {
    Tags.push_back(EndsPass);
    Blocks.Took(EndsPass, {EndsPass * 1'000'000, std::nullopt, -1});
  }
  std::optional<PassAccount> Next(const PassTime &Ended) override {
    return Blocks.Next(Ended);
  }
  const std::string &WhyNoAccount() const override { return None; }

  std::vector<std::uint64_t> Tags;
  BlockAccounts Blocks{OnCpuUnit::HundredNanoseconds};
  std::string None;
};

TEST(RecorderTest, APipesBlocksAreAccountedForThePassesTheyEnd) {
  // vexmor on a pipe: 128-byte blocks, each ending in some pass's line,
  // lines of three lengths. Each block's reading is of the pass its last
  // byte is in; each account covers the passes since the one before.
  static std::string Input;
  Input = "Vexmor v1.0\n\rIPC per tick\n\r\r\nCorrection: 0\r\n";
  std::vector<std::size_t> LineEnds; ///< each pass's line's end
  const char *Figures[] = {"3", "3.5", "3.25"};
  for (int Pass = 0; Pass < 24; ++Pass) {
    const std::string Figure = Figures[Pass % 3];
    Input += "Current: " + Figure + " Inst_takt: " + Figure + "cycl 6   \r";
    LineEnds.push_back(Input.size());
  }
  // The pass each block's last byte is in (0: none yet).
  std::vector<std::uint64_t> Expected;
  for (std::size_t End = 128; End <= Input.size(); End += 128)
    Expected.push_back(static_cast<std::uint64_t>(
        std::upper_bound(LineEnds.begin(), LineEnds.end(), End - 1) -
        LineEnds.begin() + 1));
  Input.resize(Input.size() / 128 * 128); // the rest is held by vexmor
  const test::TableGuard Restored;
  System().Read = [](int, void *Buffer, std::size_t Size) {
    const std::size_t Count = std::min({Size, Input.size(), std::size_t{128}});
    std::memcpy(Buffer, Input.data(), Count);
    Input.erase(0, Count);
    return static_cast<ssize_t>(Count);
  };
  GivenProgram Program;
  BlockReadings Accounts;
  KeptRows Kept;
  RunSource Source;
  Source.Child = &Program;
  Source.Accounts = &Accounts;
  Recorder Run(6, 1000, {&Kept}, Source);
  EXPECT_EQ(Run.Run(), Recorded);
  EXPECT_EQ(Accounts.Tags, Expected);
  std::uint64_t Covered = Expected.front();
  double Seconds = 0;
  for (const PassRow &Row : Kept.Rows) {
    SCOPED_TRACE(Row.Pass);
    if (Row.Pass > Expected.front())
      Seconds += static_cast<double>(*Row.Ticks) / 1e9;
    if (!Row.Account)
      continue;
    EXPECT_EQ(Row.Account->Passes, Row.Pass - Covered);
    EXPECT_DOUBLE_EQ(Row.Account->OnCpu,
                     0.1 * static_cast<double>(Row.Account->Passes));
    EXPECT_NEAR(Row.Account->Seconds(), Seconds, 1e-12);
    Covered = Row.Pass;
    Seconds = 0;
  }
  // Every pass up to the last reading's whose line came whole is covered:
  // the last block may end in a line whose rest vexmor still holds.
  const std::uint64_t Whole = Kept.Rows.back().Pass;
  ASSERT_GE(Expected.size(), 4U);
  EXPECT_EQ(Covered, *std::prev(std::upper_bound(Expected.begin(),
                                                 Expected.end(), Whole)));
}

TEST(RecorderTest, ReadAgainQuotesForEachSystemsCommandLine) {
  const struct {
    const char *Self, *Saved;
    bool Windows;
    const char *Command;
  } Cases[] = {
      {"vexmor-log", "run.raw", false, "vexmor-log --tsc-mhz 2599.998 run.raw"},
      {"/opt/v x/vexmor-log", "it's 100%.raw", false,
       "'/opt/v x/vexmor-log' --tsc-mhz 2599.998 'it'\\''s 100%.raw'"},
      {"/opt/vexmor-log", "-odd.raw", false,
       "/opt/vexmor-log --tsc-mhz 2599.998 -- -odd.raw"},
      // cmd: double quotes; each % between quoted pieces, where no
      // variable's name can stand; a backslash before a quote doubled.
      {"C:\\v\\vexmor-log.exe", "run.raw", true,
       "C:\\v\\vexmor-log.exe --tsc-mhz 2599.998 run.raw"},
      {"C:\\Program Files\\v\\vexmor-log.exe", "copy 2.txt", true,
       "\"C:\\Program Files\\v\\vexmor-log.exe\" --tsc-mhz 2599.998 "
       "\"copy 2.txt\""},
      {"v.exe", "100%PATH%.raw", true,
       "v.exe --tsc-mhz 2599.998 \"100\"%\"PATH\"%\".raw\""},
      {"v.exe", "a&b's (1).raw", true,
       "v.exe --tsc-mhz 2599.998 \"a&b's (1).raw\""},
      {"v.exe", "folder\\", true, "v.exe --tsc-mhz 2599.998 folder\\"},
      {"v.exe", "a b\\", true, "v.exe --tsc-mhz 2599.998 \"a b\\\\\""},
      {"v.exe", "a\"b", true, "v.exe --tsc-mhz 2599.998 \"a\"\\^\"\"b\""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Saved);
    EXPECT_EQ(ReadAgainCommand(Case.Self, Case.Saved, 2599.998, Case.Windows),
              Case.Command);
  }
}

TEST(RecorderTest, FirstLinesAreFewShortAndEscaped) {
  EXPECT_EQ(FirstLines("a\r\nb\n\n\x1b]0;t\x07\n"),
            (std::vector<std::string>{"a", "b", "", "\\x1B]0;t\\x07"}));
  EXPECT_EQ(FirstLines("1\n2\n3\n4\n5\n6\n7").size(), ShownLines);
  const std::string Long(ShownLineBytes + 1, 'x');
  EXPECT_EQ(FirstLines(Long), std::vector<std::string>{Long.substr(1) + "..."});
}

} // namespace
} // namespace vexmor::log
