//===- tests/log/lost_time_test.cpp - The time lost below the median ------===//
//
// The split of lost time by cause, the lost time of a pass and of passes
// taken together, and the summary's compact passes, with seconds and
// figures that are exact in binary, so that each share is known exactly.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/record/lost_time.h"

#include <gtest/gtest.h>

#include <span>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vexmor::log {
namespace {

using test::AccountOf;
using Shares = std::array<double, LostCauseCount>;

TEST(LostTimeTest, TheClockOnACpuIsThePassesCyclesOverTheirTimeRunning) {
  // 100,000,000 cycles a pass at 6 instructions a cycle: a clock the ticks
  // would put at half (the other half waiting) is the full one here.
  const struct {
    std::uint64_t Passes;
    double OnCpu, PerCycle, Mhz;
  } Cases[] = {
      {1, 0.05, 6, 2000}, {4, 0.2, 6, 2000}, {903, 34.523, 6, 2615.6475},
      {1, 0.1, 3, 2000},  {1, 0, 6, 0},      {1, -0.001, 6, 0},
      {1, 0.1, 0, 0},
  };
  for (const auto &Case : Cases) {
    PassAccount Account = AccountOf(Case.OnCpu, Case.OnCpu, 0, 0);
    Account.Passes = Case.Passes;
    EXPECT_NEAR(Account.OnCpuMhz(Case.PerCycle), Case.Mhz, 1e-4)
        << Case.Passes << " passes, " << Case.OnCpu << " s";
    AccountTotals Totals;
    Totals.Add(Account);
    Totals.Add(Account);
    EXPECT_NEAR(Totals.OnCpuMhz(Case.PerCycle), Case.Mhz, 1e-4);
  }
  const PassAccount Half = AccountOf(0.1, 0.1, 0, 0);
  EXPECT_DOUBLE_EQ(Half.OnCpuShare(), 0.5);
  EXPECT_EQ(PassAccount{}.OnCpuShare(), 0);
}

TEST(LostTimeTest, TheTimeOffACpuTakesTheLossInProportionOrWholeThenSlower) {
  const struct {
    const char *What;
    OffCpu Off;
    double Lost;
    Shares Split; ///< waiting, stolen, elsewhere, slower
  } Cases[] = {
      {"more off a CPU than lost",
       {0.5, 0.25, 0.25},
       0.5,
       {0.25, 0.125, 0.125, 0}},
      {"exactly as much", {0.25, 0.125, 0.125}, 0.5, {0.25, 0.125, 0.125, 0}},
      {"too little: the rest slower",
       {0.125, 0.0625, 0},
       0.5,
       {0.125, 0.0625, 0, 0.3125}},
      {"nothing off a CPU", {0, 0, 0}, 0.25, {0, 0, 0, 0.25}},
      {"nothing lost", {0.5, 0.25, 0.25}, 0, {0, 0, 0, 0}},
      {"less than nothing", {0.5, 0.25, 0.25}, -1, {0, 0, 0, 0}},
      {"NAN lost", {0.5, 0.25, 0.25}, NAN, {0, 0, 0, 0}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const LostSplit Split = SplitLost(Case.Off, Case.Lost);
    EXPECT_EQ(Split.Seconds, Case.Split);
  }
  // Other below 0 is the readings' disagreement: it holds no lost time.
  PassAccount Account;
  Account.Waiting = 0.25;
  Account.Stolen = 0.125;
  Account.Other = -0.0625;
  const OffCpu Off = OffCpuOf(Account);
  EXPECT_EQ(Off.Waiting, 0.25);
  EXPECT_EQ(Off.Stolen, 0.125);
  EXPECT_EQ(Off.Elsewhere, 0);
}

TEST(LostTimeTest, APassLosesItsTimeBeyondTheMediansOnlyBelowIt) {
  const struct {
    double Seconds, Figure, Median, Lost;
  } Cases[] = {
      {1, 2, 4, 0.5}, {2, 3, 4, 0.5}, // T x (1 - f / m)
      {1, 4, 4, 0},   {1, 5, 4, 0},   {1, INFINITY, 4, 0}, {1, 0, 4, 1},
      {1, -1, 4, 1}, // below 0 taken as 0: never above T
      {1, NAN, 4, 0}, {1, 2, 0, 0},   {1, 2, -4, 0},       {1, 2, NAN, 0},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(LostBelow(Case.Seconds, Case.Figure, Case.Median), Case.Lost)
        << Case.Seconds << " s at " << Case.Figure << ", median "
        << Case.Median;
}

TEST(LostTimeTest, TheLargestCauseIsTheFirstOfTheMostAndNoneOfNothing) {
  const struct {
    Shares Split;
    std::optional<LostCause> Largest;
  } Cases[] = {
      {{1, 2, 2, 0}, LostCause::Stolen},
      {{0, 0, 0, 3}, LostCause::Slower},
      {{0, 0, 0.5, 0}, LostCause::Elsewhere},
      {{0, 0, 0, 0}, std::nullopt},
  };
  for (const auto &Case : Cases) {
    LostSplit Split;
    Split.Seconds = Case.Split;
    EXPECT_EQ(Split.Largest(), Case.Largest);
  }
}

/// Adds one pass of Figure with Account.
void AddPass(PassesTime &Time, const PassAccount &Account, double Figure) {
  const CoveredPass Pass{0, 0, Account.Seconds(), Figure};
  Time.Add(std::span(&Pass, 1), Account);
}

TEST(LostTimeTest, PassesTakenTogetherLoseWhatTheirTimeIsBeyondTheMedians) {
  // One pass alone loses what it loses by itself.
  const PassAccount Slow = AccountOf(0.5, 0.25, 0.125, 0.125); // 1 s
  PassesTime One;
  AddPass(One, Slow, 2);
  EXPECT_EQ(One.Lost(4).Seconds, (Shares{0.25, 0.125, 0.125, 0}));
  EXPECT_EQ(One.Lost(2).Largest(), std::nullopt);
  // A pass as far above the median makes up for it.
  PassesTime Two = One;
  AddPass(Two, AccountOf(0.5, 0, 0, 0), 6); // 0.5 s, 0.25 s faster than at 4
  EXPECT_EQ(Two.Lost(4).Seconds,
            (Shares{0.125, 0.0625, 0.0625, 0})); // 0.25 s of 1.5 s
  PassesTime Three = Two;
  AddPass(Three, AccountOf(1, 0, 0, 0), 1); // 0.75 s lost, all on a CPU
  PassesTime Sum = One;
  Sum.Add(Three);
  EXPECT_EQ(Sum.Seconds, One.Seconds + Three.Seconds);
  EXPECT_EQ(Sum.FigureSeconds, One.FigureSeconds + Three.FigureSeconds);
  // 3.5 s against 8 s x figure / 4: 1.5 s lost, more than the 1 s off a
  // CPU, which is taken whole.
  EXPECT_EQ(Sum.Lost(4).Seconds, (Shares{0.5, 0.25, 0.25, 0.5}));
  // A figure that is not finite is left out.
  PassesTime Left;
  AddPass(Left, Slow, NAN);
  AddPass(Left, Slow, INFINITY);
  EXPECT_EQ(Left.Seconds, 0);
  EXPECT_EQ(Left.Lost(4).Largest(), std::nullopt);
}

TEST(LostTimeTest, PassesAtTheMedianLoseNothingWhateverTheRounding) {
  for (const double Figure : {3.1, 2.7, 0.3, 1e-5, 123.456, 3.75097654916187})
    for (const double Seconds : {0.2, 0.07, 1.3, 0.123456789}) {
      PassesTime Pass;
      AddPass(Pass, AccountOf(Seconds, 0, 0, 0), Figure);
      EXPECT_EQ(Pass.Lost(Figure).Largest(), std::nullopt)
          << Seconds << " s at " << Figure;
    }
}

/// A row of Figure, with Account if given.
PassRow RowOf(std::uint64_t Pass, const char *Figure,
              std::optional<PassAccount> Account) {
  PassRow Row;
  Row.Pass = Pass;
  Row.Current = *ReadFigure(Figure, '.');
  Row.Account = Account;
  return Row;
}

TEST(LostTimeTest, TheKeptPassesBelowTheMedianGiveTheirLossesAndMigrations) {
  PassLosses Losses;
  Losses.Add(RowOf(1, "2", std::nullopt)); // the first: no account
  Losses.Add(
      RowOf(2, "2", AccountOf(0.5, 0.25, 0.125, 0.125, {.Migrations = 2})));
  Losses.Add(
      RowOf(3, "4", AccountOf(1, 0, 0, 0, {.Migrations = 5}))); // the median
  Losses.Add(
      RowOf(4, "8", AccountOf(0.5, 0, 0, 0, {.Migrations = 7}))); // above it
  Losses.Add(RowOf(5, "1", AccountOf(2.25, 0, 0, -0.25, {.Migrations = 1})));
  Losses.Add(RowOf(6, "NAN", AccountOf(1, 1, 0, 0, {.Migrations = 11})));
  EXPECT_EQ(Losses.Size(), 4U);
  const LostTotal Total = Losses.Below(4);
  EXPECT_EQ(Total.Passes, 2U);
  EXPECT_EQ(Total.Migrations, 3U);
  // 0.5 s lost, held off a CPU; 1.5 s of 2 s, on a CPU.
  EXPECT_EQ(Total.Split.Seconds, (Shares{0.25, 0.125, 0.125, 1.5}));
  const LostTotal Lower = Losses.Below(1);
  EXPECT_EQ(Lower.Passes, 0U);
  EXPECT_EQ(Lower.Split.Total(), 0);
  EXPECT_EQ(PassLosses().Below(4).Passes, 0U);
}

TEST(LostTimeTest, AnAccountOfSeveralPassesSplitsWhatTheyLostInAll) {
  // Passes 2 and 3 share one block's account: 2 s, 0.5 s of them off a
  // CPU. Only pass 2 lost (0.5 s, at 2 against 4), its share taken from
  // the block's time off a CPU. Pass 5's account covers 3 passes, though
  // one was held: it is left out, not guessed.
  PassAccount Block = AccountOf(1.5, 0, 0, 0.5, {.Migrations = 3});
  Block.Passes = 2;
  PassAccount TooMany = AccountOf(1, 0, 0, 0);
  TooMany.Passes = 3;
  const auto Timed = [](PassRow Row) {
    Row.Ticks = 1'000'000;
    Row.CounterMhz = 1;
    return Row;
  };
  PassLosses Losses;
  Losses.Add(Timed(RowOf(1, "4", AccountOf(1, 0, 0, 0))));
  Losses.Add(Timed(RowOf(2, "2", std::nullopt)));
  Losses.Add(Timed(RowOf(3, "6", Block)));
  Losses.Add(Timed(RowOf(4, "1", std::nullopt)));
  Losses.Add(Timed(RowOf(5, "1", TooMany)));
  EXPECT_EQ(Losses.Size(), 3U);
  const LostTotal Total = Losses.Below(4);
  EXPECT_EQ(Total.Passes, 1U);
  EXPECT_EQ(Total.Migrations, 3U);
  EXPECT_EQ(Total.Split.Seconds, (Shares{0, 0, 0.5, 0}));
}

TEST(LostTimeTest, AKeptPassAtTheMedianLosesNothingThoughKeptAsAFloat) {
  // 3.1, 1.3 and 0.7 are a little above their floats, 2.7 and 0.1 below.
  for (const char *Figure : {"3.1", "1.3", "0.7", "2.7", "0.1"}) {
    PassLosses Losses;
    Losses.Add(RowOf(2, Figure, AccountOf(0.2, 0.01, 0, 0, {.Migrations = 1})));
    const double Median = ReadFigure(Figure, '.')->Value;
    EXPECT_EQ(Losses.Below(Median).Passes, 0U) << Figure;
    EXPECT_EQ(Losses.Below(Median * 1.001).Passes, 1U) << Figure;
  }
}

} // namespace
} // namespace vexmor::log
