//===- tests/log/run_summary_test.cpp - The summary at the end ------------===//
//
// The summary's ranks against the nearest-rank definition, and where the
// time of passes with and without accounts went, field by field.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/run_summary.h"
#include "log/record/run_record.h"
#include "log/system/log_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

using test::AccountOf;
using test::SummaryBlock;
using test::SummaryLine;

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

/// What a summary's end says beside the passes.
struct EndSaid {
  std::string RateSource = "as given (--tsc-mhz)";
  std::vector<std::string> Sources;
  std::vector<std::string> Written;
  std::string ReadAgain;
  std::size_t Columns = SummaryColumns;
};

/// The summary of passes of Figures at 1000 MHz, each with its account in
/// Of, the end as Said gives it.
std::string SummaryOfPasses(std::span<const char *const> Figures,
                            std::span<const std::optional<PassAccount>> Of,
                            EndSaid Said = {}) {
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
  End.RateSource = std::move(Said.RateSource);
  End.Ended = "the end of the output";
  End.AccountSources = std::move(Said.Sources);
  End.Written = std::move(Said.Written);
  End.ReadAgain = std::move(Said.ReadAgain);
  return SummaryText(Summary.Summarise(End), End, Said.Columns);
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
  // One figure or one part a line with its share, none past 80 columns;
  // the last pass's rest below 0 (its readings ran past its ticks) counts
  // as 0, and is said once.
  const std::string Accounted =
      "Time accounted: 4.750 s in 4 passes, each part's share of it:\n"
      "                4.250 s on a CPU (89%)\n"
      "                0.250 s waiting for a CPU (5%)\n"
      "                0.125 s stolen by the hypervisor (3%)\n"
      "                0.125 s elsewhere (3%); readings that ran past their "
      "passes'\n"
      "                ticks, by 0.250 s in all (their rounding), count as 0\n"
      "                25 switches (10 forced)\n"
      "                8 migrations\n";
  // What the passes below the median lost: a part of that time, once.
  const std::string Lost =
      "Below median:   2.000 s (42% of the time accounted) is what 2 passes "
      "below the\n"
      "                median figure took beyond its pace, the most of it on a "
      "CPU\n"
      "                running slower (75%)\n";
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
    EXPECT_EQ(SummaryBlock(Text, "Below median:"), Case.Lost) << Text;
    EXPECT_EQ(SummaryBlock(Text, "Left out:"), Case.LeftOut) << Text;
    // The cycles counted first, then the clock, before how the run ended.
    if (!Case.Measured.empty()) {
      EXPECT_LT(Text.find("Measured clock:"), Text.find("Core clock:"));
    }
    EXPECT_LT(Text.find("Core clock:"), Text.find("Run ended:"));
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);)
      EXPECT_LE(Line.size(), 80U) << Line;
  }
}

TEST(SummaryTest, SaysWhichCoreClockItShows) {
  // With accounts, 4 passes of 100,000,000 cycles (6 instructions a cycle)
  // over their 4.25 s on a CPU; without, the median figure 4 at 1000 MHz
  // over 6, and then only a lower bound, its ticks counting time off a CPU.
  const struct {
    const char *What;
    bool Accounts;
    const char *Clock;
  } Cases[] = {
      {"accounted", true,
       "Core clock: 0.094 GHz over the time on a CPU (4 passes, 4.250 s), if 6 "
       "instructions retire per core cycle (--per-cycle)"},
      {"not accounted", false,
       "Core clock: at least 0.667 GHz, the median figure's estimate, if 6 "
       "instructions retire per core cycle (--per-cycle), over the passes' "
       "ticks, counting time off a CPU (vexmor-log --run tells the time on "
       "one)"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string Text = SummaryOfAccounts(Case.Accounts, false);
    std::string Line = SummaryLine(Text, "Core clock:");
    Line.erase(11, Line.find_first_not_of(' ', 11) - 12);
    EXPECT_EQ(Line, Case.Clock) << Text;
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
  EndSaid Said;
  Said.Sources = {"on a CPU: GetProcessTimes", "no steal"};
  const std::string Text = SummaryOfPasses(Figures, Of, Said);
  EXPECT_EQ(SummaryBlock(Text, "Time accounted:"),
            "Time accounted: 2.000 s in 4 passes, each part's share of it:\n"
            "                1.250 s on a CPU (63%)\n"
            "                0.750 s off a CPU (38%)\n"
            "                10 switches\n")
      << Text;
  // Pass 2 (0.3 s of the block's 0.45 s by their ticks: 1 s of its 1.5 s)
  // lost 0.5 s, held off a CPU; pass 5 (0.6 s of 0.675 s: 0.444 s of 0.5 s)
  // 0.333 s, more than its block's 0.25 s off a CPU.
  EXPECT_EQ(
      SummaryBlock(Text, "Below median:"),
      "Below median:   0.833 s (42% of the time accounted) is what 2 "
      "passes below the\n"
      "                median figure took beyond its pace, the most of it "
      "off a CPU\n"
      "                (90%)\n")
      << Text;
  // Off a CPU, not told apart, is what to pin against.
  EXPECT_EQ(SummaryLine(Text, "Advice:")
                .find("Advice:         vexmor had its "
                      "CPU 63% of the time: pin it"),
            0U)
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

/// The words of Text in order, whatever the lines and labels.
std::vector<std::string> WordsOf(const std::string &Text) {
  std::istringstream In(Text);
  std::vector<std::string> Words;
  for (std::string Word; In >> Word;)
    Words.push_back(Word);
  return Words;
}

TEST(SummaryTest, FitsTheTerminalWithoutBreakingAWord) {
  // The words that broke at narrow terminals, a path longer than a line
  // and a command to copy: at every width the same words, whole, in the
  // same order; a line wider than the terminal holds one word alone.
  const char *Figures[] = {"4", "2", "4", "8", "1"};
  std::optional<PassAccount> Of[] = {
      std::nullopt, AccountOf(0.5, 0.25, 0.125, 0.125, {10, 3, 2}),
      AccountOf(1, 0, 0, 0, {1, 0, 5}), AccountOf(0.5, 0, 0, 0, {0, 1, 0}),
      AccountOf(2.25, 0, 0, -0.25, {4, 6, 1})};
  const std::string Path =
      "/var/lib/prometheus/node-exporter/a-very-long-folder-name/vexmor.prom";
  const auto At = [&](std::size_t Columns) {
    EndSaid Said;
    Said.RateSource = "measured against CLOCK_MONOTONIC_RAW over 5.0 s";
    Said.Sources = {"waiting for a CPU: /proc/PID/schedstat",
                    "readings lag their passes by 0.015625 s at most"};
    Said.Written = {"the CSV: run.csv", "the metrics: " + Path};
    Said.ReadAgain = "vexmor-log --tsc-mhz 1000.000 < saved.raw";
    Said.Columns = Columns;
    return SummaryOfPasses(Figures, Of, Said);
  };
  const std::string Wide = At(80);
  for (const std::size_t Columns : {40U, 60U}) {
    SCOPED_TRACE(Columns);
    const std::string Text = At(Columns);
    EXPECT_EQ(WordsOf(Text), WordsOf(Wide)) << Text;
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);)
      // The command to paste stands on one line, whatever its length.
      if (Line.size() > Columns && Line.rfind("Read again:", 0) != 0) {
        EXPECT_EQ(WordsOf(Line), std::vector<std::string>{Path}) << Text;
      }
    EXPECT_NE(Text.find("waiting for a CPU"), std::string::npos) << Text;
    // Nor a number parted from its unit.
    EXPECT_FALSE(std::regex_search(
        Text, std::regex("\n *(s|GHz|MHz|passes|switches|migrations)[ ,)\n]")))
        << Text;
  }
  // Below 60 columns each label stands on its own line, its text under it.
  EXPECT_NE(At(40).find("\nCore clock:\n  "), std::string::npos) << At(40);
  EXPECT_NE(At(60).find("\nCore clock:     "), std::string::npos) << At(60);
  // Where each file went, a line each.
  EXPECT_EQ(SummaryBlock(Wide, "Files:"), "Files:          the CSV: run.csv\n"
                                          "                the metrics:\n"
                                          "                " +
                                              Path + "\n")
      << Wide;
}

TEST(SummaryTest, ShowsNoTimeBelowZero) {
  // Readings that ran past the passes' ticks, by a hair and by a lot: the
  // rest is 0, never below, and the rounding said once where it shows.
  const char *Figures[] = {"4", "4", "4", "4"};
  const struct {
    const char *What;
    double Rest;
    std::size_t RoundingSaid;
  } Cases[] = {{"a hair", -0.0001, 0}, {"a lot", -0.2, 1}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::optional<PassAccount> Of[] = {
        std::nullopt, AccountOf(0.5, 0.1, 0, Case.Rest),
        AccountOf(0.5, 0.1, 0, Case.Rest), AccountOf(0.5, 0.1, 0, Case.Rest)};
    for (const std::size_t Columns : {40U, 80U}) {
      EndSaid Said;
      Said.Columns = Columns;
      const std::string Text = SummaryOfPasses(Figures, Of, Said);
      EXPECT_FALSE(std::regex_search(Text, std::regex("-[0-9]"))) << Text;
      EXPECT_NE(Text.find("0.000 s elsewhere (0%)"), std::string::npos) << Text;
      std::size_t Rounding = 0;
      for (std::size_t At = Text.find("rounding"); At != std::string::npos;
           At = Text.find("rounding", At + 1))
        ++Rounding;
      EXPECT_EQ(Rounding, Case.RoundingSaid) << Text;
    }
  }
}

TEST(SummaryTest, AdvisesFromTheRunsLargestCause) {
  const char *Figures[] = {"4", "4", "3"};
  PassAccount Pinned = AccountOf(1, 0, 0, 0.01, {1, 0, 0});
  PassAccount Moving = AccountOf(1, 0, 0, 0, {1, 0, 2});
  PassAccount Slower = AccountOf(1, 0, 0, 0, {1, 0, 0});
  const auto PinnedTo = [](PassAccount Account, int Cpu) {
    Account.PinnedCpu = Cpu;
    return Account;
  };
  const struct {
    const char *What;
    std::optional<PassAccount> Second, Third;
    std::string Advice;
  } Cases[] = {
      {"no account", std::nullopt, std::nullopt,
       "none without an account of the passes' time: vexmor-log --run vexmor "
       "tells where it went"},
      {"waiting", AccountOf(0.58, 0.4, 0.02, 0), AccountOf(1, 0, 0, 0),
       "vexmor had its CPU 79% of the time: pin it to an idle CPU (" +
           std::string(PinCommand()) + ") or stop other work"},
      {"waiting, pinned", PinnedTo(AccountOf(0.58, 0.4, 0.02, 0), 1),
       PinnedTo(AccountOf(1, 0, 0, 0), 1),
       "vexmor had its CPU 79% of the time: keep other work off CPU 1, where "
       "it was pinned"},
      {"waiting, pinned to one CPU then another",
       PinnedTo(AccountOf(0.58, 0.4, 0.02, 0), 1),
       PinnedTo(AccountOf(1, 0, 0, 0), 0),
       "vexmor had its CPU 79% of the time: pin it to an idle CPU (" +
           std::string(PinCommand()) + ") or stop other work"},
      {"stolen", AccountOf(0.8, 0.05, 0.15, 0), AccountOf(1, 0, 0, 0),
       "the hypervisor took 8% of the time: ask for dedicated vCPUs"},
      {"elsewhere", AccountOf(0.5, 0, 0, 0.5), AccountOf(1, 0, 0, 0),
       "vexmor had its CPU 75% of the time, and was elsewhere 25% (asleep, "
       "or its output not read): see that nothing stops it"},
      {"migrations", Moving, Moving,
       "vexmor moved between CPUs 4 times in 2 passes: pin it to an idle CPU "
       "(" +
           std::string(PinCommand()) + ") or stop other work"},
      {"slower", Slower, Slower,
       "the slow passes lost the most on a CPU running slower (a lower clock, "
       "or work on the same core): pin it to an idle CPU (" +
           std::string(PinCommand()) + ") or stop other work"},
      {"nothing wrong", Pinned, std::optional<PassAccount>(Pinned),
       "none: vexmor had its CPU 99% of the time"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // The third pass, of figure 3, is the one below the median 4 unless
    // the figures are all one.
    const char *Same[] = {"4", "4", "4"};
    const bool Even = std::string_view(Case.What) == "nothing wrong";
    const std::optional<PassAccount> Of[] = {std::nullopt, Case.Second,
                                             Case.Third};
    const std::string Text =
        SummaryOfPasses(Even ? std::span<const char *const>(Same)
                             : std::span<const char *const>(Figures),
                        Of);
    std::string Line = SummaryLine(Text, "Advice:");
    EXPECT_EQ(Line.substr(Line.find_first_not_of(' ', 7)), Case.Advice) << Text;
  }
}

} // namespace
} // namespace vexmor::log
