//===- tests/log/block_accounts_test.cpp - Accounts of blocks of passes ---===//
//
// Readings taken as blocks of output arrive, each at the end of the pass
// its last byte is of, made into accounts that cover the passes between:
// which passes, in which unit, and what is left out rather than guessed.
//
//===----------------------------------------------------------------------===//

#include "log/account/block_accounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vexmor::log {
namespace {

/// A pass of Seconds by its ticks at 1000 MHz.
PassTime PassOf(std::uint64_t Pass, double Seconds = 0.25) {
  return {Pass, Seconds, true, 1000};
}

TEST(BlockAccountsTest, EachAccountCoversThePassesItsBlockEnds) {
  // Readings as blocks end passes 2, 3 and 6; the time on a CPU in 100 ns.
  BlockAccounts Blocks(OnCpuUnit::HundredNanoseconds);
  Blocks.Took(2, {10'000'000, 100, 4});
  Blocks.Took(3, {12'000'000, 103, 4});
  Blocks.Took(6, {19'000'000, 110, 4});
  const struct {
    std::uint64_t Pass;
    std::optional<std::uint64_t> Covers;
    double OnCpu;
    std::uint64_t Switches;
  } Expected[] = {{1, std::nullopt, 0, 0}, // before the first reading
                  {2, std::nullopt, 0, 0}, // it ends with the first
                  {3, 1, 0.2, 3},
                  {4, std::nullopt, 0, 0}, // the account of 6 covers it
                  {5, std::nullopt, 0, 0},
                  {6, 3, 0.7, 7},
                  {7, std::nullopt, 0, 0}}; // no reading ends with it
  for (const auto &Pass : Expected) {
    SCOPED_TRACE(Pass.Pass);
    const std::optional<PassAccount> Account = Blocks.Next(PassOf(Pass.Pass));
    ASSERT_EQ(Account.has_value(), Pass.Covers.has_value());
    if (!Account)
      continue;
    EXPECT_EQ(Account->Passes, *Pass.Covers);
    EXPECT_DOUBLE_EQ(Account->OnCpu, Pass.OnCpu);
    // The rest of the passes' time, off a CPU: they add up to it.
    const double Time = 0.25 * static_cast<double>(*Pass.Covers);
    EXPECT_DOUBLE_EQ(Account->Other, Time - Pass.OnCpu);
    EXPECT_DOUBLE_EQ(Account->Seconds(), Time);
    EXPECT_EQ(Account->Switches(), Pass.Switches);
    EXPECT_EQ(Account->PinnedCpu, 4);
    // Windows tells no wait, steal, migration or forced switch.
    EXPECT_FALSE(Account->Told.Waiting || Account->Told.Stolen ||
                 Account->Told.Migrations || Account->Told.Forced);
    EXPECT_TRUE(Account->Told.Switches);
  }
}

TEST(BlockAccountsTest, TheCycleTimeIsInTheCountersTicks) {
  // 0.1 s at 2500 MHz is 250 million ticks.
  BlockAccounts Blocks(OnCpuUnit::CounterTicks);
  Blocks.Took(1, {1'000'000'000, std::nullopt, -1});
  Blocks.Took(2, {1'250'000'000, std::nullopt, -1});
  const std::optional<PassAccount> Account = Blocks.Next(
      {.Pass = 2, .Seconds = 0.125, .Timed = true, .CounterMhz = 2500});
  ASSERT_TRUE(Account);
  EXPECT_DOUBLE_EQ(Account->OnCpu, 0.1);
  EXPECT_DOUBLE_EQ(Account->Other, 0.025);
  EXPECT_FALSE(Account->Told.Switches); // none counted
}

TEST(BlockAccountsTest, WhatCannotBeToldIsLeftOutNotGuessed) {
  const struct {
    const char *What;
    std::vector<std::pair<std::uint64_t, CpuReading>> Readings;
    std::vector<PassTime> Passes;
    /// Of the last pass: the passes its account covers, switches told.
    std::optional<std::uint64_t> Covers;
    bool Switches;
    int Pinned;
  } Cases[] = {
      {"a second reading in the same pass: the first, nearer its end, kept",
       {{1, {0, 0, 1}}, {2, {1'000'000, 5, 1}}, {2, {3'000'000, 9, 1}}},
       {PassOf(2)},
       1,
       true,
       1},
      {"a pass of no ticks: its block has no time to split",
       {{1, {0, 0, 1}}, {3, {1'000'000, 5, 1}}},
       {PassOf(2), {3, 0, false, 1000}},
       std::nullopt,
       true,
       1},
      {"the next block after one of no ticks is whole again",
       {{1, {0, 0, 1}}, {2, {1'000'000, 5, 1}}, {3, {2'000'000, 6, 1}}},
       {{2, 0, false, 1000}, PassOf(3)},
       1,
       true,
       1},
      {"a thread ended, its switches gone from the sum",
       {{1, {0, 50, 1}}, {2, {1'000'000, 20, 1}}},
       {PassOf(2)},
       1,
       false,
       1},
      {"switches counted in one reading only",
       {{1, {0, std::nullopt, 1}}, {2, {1'000'000, 20, 1}}},
       {PassOf(2)},
       1,
       false,
       1},
      {"pinned to another CPU since",
       {{1, {0, 0, 1}}, {2, {1'000'000, 0, 2}}},
       {PassOf(2)},
       1,
       true,
       -1},
      {"a pass that ended a reading never read: the next starts there",
       {{1, {0, 0, 1}}, {2, {1'000'000, 0, 1}}, {4, {3'000'000, 0, 1}}},
       {PassOf(3), PassOf(4)},
       2,
       true,
       1},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    BlockAccounts Blocks(OnCpuUnit::HundredNanoseconds);
    for (const auto &[EndsPass, Reading] : Case.Readings)
      Blocks.Took(EndsPass, Reading);
    std::optional<PassAccount> Last;
    for (const PassTime &Pass : Case.Passes)
      Last = Blocks.Next(Pass);
    ASSERT_EQ(Last.has_value(), Case.Covers.has_value());
    if (!Last)
      continue;
    EXPECT_EQ(Last->Passes, *Case.Covers);
    EXPECT_DOUBLE_EQ(Last->OnCpu, 0.1 * static_cast<double>(*Case.Covers));
    EXPECT_EQ(Last->Told.Switches, Case.Switches);
    EXPECT_EQ(Last->PinnedCpu, Case.Pinned);
  }
}

} // namespace
} // namespace vexmor::log
