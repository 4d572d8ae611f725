//===- tests/log/run_summary_test.cpp - The summary at the end ------------===//
//
// The summary's ranks against the nearest-rank definition, and where the
// time of passes with and without accounts went, field by field.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/run_summary.h"
#include "log/record/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

using test::AccountOf;
using test::SummaryBlock;

TEST(SummaryTest, RanksAreTheNearestRanks) {
  std::deque<double> Figures;
  for (int I = 100; I >= 1; --I)
    Figures.push_back(I);
  const struct {
    int Percent;
    double Figure;
  } Cases[] = {{0, 1}, {5, 5}, {50, 50}, {95, 95}, {100, 100}};
  for (const auto &Case : Cases)
    EXPECT_EQ(NearestRank(Figures, Case.Percent), Case.Figure) << Case.Percent;
  std::deque<double> One = {7};
  EXPECT_EQ(NearestRank(One, 50), 7);
  // The spread, found median first, gives the same ranks, repeats and all.
  std::mt19937 Random(3);
  for (const std::size_t Count : {1U, 2U, 19U, 20U, 21U, 1000U, 1001U}) {
    std::deque<double> Many;
    for (std::size_t I = 0; I < Count; ++I)
      Many.push_back(static_cast<double>(Random() % 50));
    std::deque<double> Copy = Many;
    const FigureSpread Spread = SpreadOf(Copy);
    EXPECT_EQ(Spread.Min, NearestRank(Many, 0)) << Count;
    EXPECT_EQ(Spread.P5, NearestRank(Many, 5)) << Count;
    EXPECT_EQ(Spread.Median, NearestRank(Many, 50)) << Count;
    EXPECT_EQ(Spread.P95, NearestRank(Many, 95)) << Count;
    EXPECT_EQ(Spread.Max, NearestRank(Many, 100)) << Count;
  }
}

/// The summary of passes of Figures at 1000 MHz, each with its account in
/// Of, the accounts' sources as given.
std::string SummaryOfPasses(std::span<const char *const> Figures,
                            std::span<const std::optional<PassAccount>> Of,
                            std::vector<std::string> Sources = {}) {
  RunRecord Record(6);
  SummaryOutput Summary(1);
  for (std::size_t I = 0; I < Figures.size(); ++I) {
    const Figure Read = *ReadFigure(Figures[I], '.');
    PassRow Row = Record.Add(Read, Read, 1000);
    Row.Account = Of[I];
    EXPECT_TRUE(Summary.Pass(Row).IsOk());
  }
  RunEnd End;
  End.Record = &Record;
  End.CounterMhz = 1000;
  End.RateSource = "as given (--tsc-mhz)";
  End.Ended = "the end of the output";
  End.AccountSources = std::move(Sources);
  return SummaryText(Summary.Summarise(End), End);
}

/// The summary of five passes of figures 4, 2, 4, 8 and 1 (the median 4);
/// with accounts, each but the first has one, with counts for the passes
/// of 4 and 8 with counters.
std::string SummaryOfAccounts(bool Accounts, bool Counters) {
  const char *Figures[] = {"4", "2", "4", "8", "1"};
  std::optional<PassAccount> Of[] = {
      std::nullopt,
      AccountOf(0.5, 0.25, 0.125, 0.125, {10, 3, 2}), // 0.5 s lost
      AccountOf(1, 0, 0, 0, {1, 0, 5}),
      AccountOf(0.5, 0, 0, 0, {0, 1, 0}),
      AccountOf(2.25, 0, 0, -0.25, {4, 6, 1}), // 1.5 s lost, on a CPU
  };
  if (Counters) {
    Of[2]->Core = CoreCounts{3e9, 6e9, 3000};
    Of[3]->Core = CoreCounts{1.5e9, 1.5e9, 3000};
  }
  if (!Accounts)
    std::fill(std::begin(Of), std::end(Of), std::nullopt);
  return SummaryOfPasses(Figures, Of);
}

TEST(SummaryTest, SaysWhereTheTimeWentAndWhatWasLostBelowTheMedian) {
  // One figure or one part a line, none past 80 columns.
  const std::string Accounted = "Time accounted: 4.500 s in 4 passes\n"
                                "                4.250 s on a CPU\n"
                                "                0.250 s waiting for a CPU\n"
                                "                0.125 s stolen by the "
                                "hypervisor\n"
                                "                -0.125 s elsewhere\n"
                                "                25 switches (10 forced)\n"
                                "                8 migrations\n";
  const std::string Lost =
      "Time lost:      2.000 s in 2 passes below the median figure\n"
      "                0.250 s waiting for a CPU\n"
      "                0.125 s stolen by the hypervisor\n"
      "                0.125 s elsewhere\n"
      "                1.500 s on a CPU running slower\n"
      "                3 migrations in them\n";
  const std::string Measured =
      "Measured clock: 3.000 GHz, the counted cycles over the time on a CPU "
      "(2 passes)\n"
      "                1.667 instructions retired per core cycle\n";
  const std::string WithoutAccount =
      "Left out:       1 pass from the time accounted and lost, with no "
      "account (the\n"
      "                first: no reading before it)\n";
  const struct {
    const char *What;
    bool Accounts, Counters;
    std::string Measured, Accounted, Lost, LeftOut;
  } Cases[] = {
      {"no account", false, false, "", "", "", "Left out:       nothing\n"},
      {"accounts", true, false, "", Accounted, Lost, WithoutAccount},
      {"accounts and counters", true, true, Measured, Accounted, Lost,
       WithoutAccount},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string Text = SummaryOfAccounts(Case.Accounts, Case.Counters);
    EXPECT_EQ(SummaryBlock(Text, "Measured clock:"), Case.Measured) << Text;
    EXPECT_EQ(SummaryBlock(Text, "Time accounted:"), Case.Accounted) << Text;
    EXPECT_EQ(SummaryBlock(Text, "Time lost:"), Case.Lost) << Text;
    EXPECT_EQ(SummaryBlock(Text, "Left out:"), Case.LeftOut) << Text;
    // The measured clock beside the estimate, before how the run ended.
    if (!Case.Measured.empty()) {
      EXPECT_LT(Text.find("Core clock:"), Text.find("Measured clock:"));
    }
    EXPECT_LT(Text.find("Core clock:"), Text.find("Run ended:"));
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);)
      EXPECT_LE(Line.size(), 80U) << Line;
  }
}

TEST(SummaryTest, ShowsOnlyThePartsTheSystemTellsAndAccountsOfSeveralPasses) {
  // As Windows tells it: time on a CPU and switches only, an account for
  // each block of two passes, the first and the last pass in none.
  const PartsTold Told{.Waiting = false,
                       .Stolen = false,
                       .Migrations = false,
                       .Switches = true,
                       .Forced = false};
  const auto Block = [&](double OnCpu, double Off, std::uint64_t Switches) {
    PassAccount Account = AccountOf(OnCpu, 0, 0, Off, {Switches, 0, 0});
    Account.Told = Told;
    Account.Passes = 2;
    return Account;
  };
  const char *Figures[] = {"4", "2", "4", "8", "1", "4"}; // the median 4
  const std::optional<PassAccount> Of[] = {std::nullopt,         std::nullopt,
                                           Block(1, 0.5, 7),     std::nullopt,
                                           Block(0.25, 0.25, 3), std::nullopt};
  const std::string Text =
      SummaryOfPasses(Figures, Of, {"on a CPU: GetProcessTimes", "no steal"});
  EXPECT_EQ(SummaryBlock(Text, "Time accounted:"),
            "Time accounted: 2.000 s in 4 passes\n"
            "                1.250 s on a CPU\n"
            "                0.750 s off a CPU\n"
            "                10 switches\n")
      << Text;
  // Pass 2 (0.3 s of the block's 0.45 s by their ticks: 1 s of its 1.5 s)
  // lost 0.5 s, held off a CPU; pass 5 (0.6 s of 0.675 s: 0.444 s of 0.5 s)
  // 0.333 s, more than its block's 0.25 s off a CPU.
  EXPECT_EQ(SummaryBlock(Text, "Time lost:"),
            "Time lost:      0.833 s in 2 passes below the median figure\n"
            "                0.750 s off a CPU\n"
            "                0.083 s on a CPU running slower\n")
      << Text;
  EXPECT_EQ(SummaryBlock(Text, "Accounts from:"),
            "Accounts from:  on a CPU: GetProcessTimes\n"
            "                no steal\n")
      << Text;
  EXPECT_EQ(SummaryBlock(Text, "Left out:"),
            "Left out:       2 passes from the time accounted and lost, with "
            "no account (the\n"
            "                first: no reading before it; the last: no reading "
            "ends with it)\n")
      << Text;
}

} // namespace
} // namespace vexmor::log
