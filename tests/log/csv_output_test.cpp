//===- tests/log/csv_output_test.cpp - The CSV's rows ---------------------===//
//
// A pass's CSV row: its fields with and without an account, one header for
// every row, and empty fields where a figure is past a double.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/csv_output.h"
#include "log/record/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace vexmor::log {
namespace {

using test::AccountOf;

TEST(CsvRowTest, SaysWhatCannotBeRepresented) {
  RunRecord Record(6);
  const Figure Huge = *ReadFigure("1.79769313486232E308", '.');
  const Figure Tiny = *ReadFigure("6.6E-11", '.');
  for (int Pass = 0; Pass < 3; ++Pass)
    (void)Record.Add(Tiny, Tiny, 1); // 2^63 ticks and more, all told
  const PassRow Row = Record.Add(Huge, Huge, 100000);
  EXPECT_GT(Record.TotalTicks(), RunTicks{1} << 64);
  EXPECT_GT(SecondsOfRun(Record.TotalTicks(), 1000), 0);
  std::string Csv;
  RateField Rate;
  AppendCsvRow(Csv, Row, Rate, 6);
  // The core clock of that figure is past a double: its field is empty;
  // the rate is each row's own; the account's fields are empty.
  EXPECT_EQ(Csv, "4,272727272.727273,0,1.79769313486232E308,"
                 "1.79769313486232E308,100000.000000,,,,,,,,,,,,,\n");
  Csv.clear();
  AppendCsvRow(Csv, Record.Add(Tiny, Tiny, 2599.5), Rate, 6);
  EXPECT_NE(Csv.find(",2599.500000,"), std::string::npos) << Csv;
}

TEST(CsvRowTest, TakesTheAccountWhereThereIsOneAndEmptyFieldsWhereNot) {
  PassAccount Counted = AccountOf(0.0795, 0.0003, 0.0001, -0.000004, {5, 2, 0});
  // Scaled counts rounded to whole ones, a half to even.
  Counted.Core = CoreCounts{199999999.5, 600000000.75, 2515.1234};
  // As Windows tells it: no wait, steal or migration, and the switches
  // only where they are counted; two passes of one block.
  PassAccount Block = AccountOf(0.1500, 0.0002, 0.0003, 0.0095, {4, 0, 6});
  Block.Told = {.Waiting = false,
                .Stolen = false,
                .Migrations = false,
                .Switches = true,
                .Forced = false};
  Block.Passes = 2;
  PassAccount Uncounted = Block;
  Uncounted.Told.Switches = false;
  const struct {
    const char *What;
    std::optional<PassAccount> Account;
    const char *Fields; ///< after core_mhz
  } Cases[] = {
      // The account's clock: 100,000,000 cycles a pass (6 instructions a
      // cycle) over its time on a CPU, not the pass's 0.08 s of ticks.
      {"no account", std::nullopt, ",,,,,,,,,,,,"},
      {"no counters", AccountOf(0.0795, 0.0003, 0.0001, 0.0001, {2, 1, 1}, 3),
       ",1257.862,0.079500,0.000300,0.000100,0.000100,3,1,3,,,,1"},
      {"counters, the CPU unknown", Counted,
       ",1257.862,0.079500,0.000300,0.000100,-0.000004,7,0,,200000000,"
       "600000001,2515.123,1"},
      {"parts not told, two passes", Block,
       ",1333.333,0.150000,,,0.009500,4,,,,,,2"},
      {"no switches counted", Uncounted,
       ",1333.333,0.150000,,,0.009500,,,,,,,2"},
      {"no time on a CPU", AccountOf(0, 0.08, 0, 0),
       ",,0.000000,0.080000,0.000000,0.000000,0,0,,,,,1"},
  };
  const auto Fields = [](std::string_view Text) {
    return std::count(Text.begin(), Text.end(), ',') + 1;
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    RunRecord Record(6);
    PassRow Row =
        Record.Add(*ReadFigure("3", '.'), *ReadFigure("3", '.'), 2500);
    Row.Account = Case.Account;
    std::string Csv;
    RateField Rate;
    AppendCsvRow(Csv, Row, Rate, 6);
    EXPECT_EQ(Csv,
              std::string("1,0.080000,200000000,3,3,2500.000000,1250.000") +
                  Case.Fields + "\n");
    EXPECT_EQ(Fields(Csv), Fields(CsvHeader)); // one header for every row
  }
}

} // namespace
} // namespace vexmor::log
