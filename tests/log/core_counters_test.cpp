//===- tests/log/core_counters_test.cpp - The processor's counts ----------===//
//
// The counts of a pass scaled where the kernel shared the counters out;
// the counters opened, read and closed in the fake kernel, with recorded
// readings, on a plain and a hybrid processor; the note for each
// way the opening fails; then a known loop counted on this machine, where
// it has counters.
//
//===----------------------------------------------------------------------===//

#include "log/account/core_counters.h"
#include "log/fake_kernel.h"
#include "log/log_test_helpers.h"
#include "log/system/posix/system_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/perf_event.h>
#include <string>
#include <unistd.h>

namespace vexmor::log {
namespace {

// --- Scaling --------------------------------------------------------------

TEST(CountsBetweenTest, ScalesEachPassesDifferences) {
  // Each case holds two readings and the figures expected between them. A sample is {Cycles,
  // Instructions, Enabled, Running}, the same order the group reads below fill.
  const struct {
    const char *Name;
    CounterSample Before, After;
    double Cycles, Instructions, Mhz;
  } Cases[] = {
      {"counted throughout",
       {1000, 3000, 500, 500},
       {4000, 9000, 1500, 1500},
       3000,
       6000,
       3000},
      {"counted half the time",
       {0, 0, 0, 0},
       {3000, 6000, 2000, 1000},
       6000,
       12000,
       3000},
      // Scaled totals would give 200 * 300 / 150 - 100 = 300 cycles.
      {"shared out unevenly",
       {100, 100, 100, 100},
       {200, 400, 300, 150},
       400,
       1200,
       2000},
      {"core types adding up past enabled",
       {0, 0, 0, 0},
       {3000, 6000, 1000, 1200},
       3000,
       6000,
       2500},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // CountsBetween scales the cycle and instruction differences by enabled over running time,
    // capped at one. It takes the clock from the unscaled cycles over the running time. In the
    // second case, 3000 cycles over 1000 ns running of 2000 enabled give 6000 cycles and 3000 MHz.
    // In the last case, running 1200 past enabled 1000 leaves the counts as they are and gives
    // 3000 / 1200 ns = 2500 MHz.
    const auto Got = CountsBetween(Case.Before, Case.After);
    ASSERT_TRUE(Got);
    EXPECT_DOUBLE_EQ(Got->Cycles, Case.Cycles);
    EXPECT_DOUBLE_EQ(Got->Instructions, Case.Instructions);
    EXPECT_DOUBLE_EQ(Got->Mhz, Case.Mhz);
  }
}

TEST(CountsBetweenTest, KnowsNothingOfAPassTheCountersDidNotRunIn) {
  const CounterSample Before{1000, 1000, 500, 500};
  // A pass is refused when the running time did not grow, or when any one of the four values went
  // back. Each of these readings moves only one value back.
  const CounterSample Refused[] = {
      {1000, 1000, 900, 500}, // never ran: multiplexed out all the pass
      {999, 2000, 900, 600},  {2000, 999, 900, 600},
      {2000, 2000, 499, 600}, {2000, 2000, 900, 499},
  };
  for (const CounterSample &After : Refused)
    EXPECT_FALSE(CountsBetween(Before, After));
}

// --- In the fake kernel --------------------------------------------------

using test::FakeKernel;

// This is the read layout the counters are opened with. A group read gives the member count, then
// the enabled and running times, then one count per member, which is the order Fake.Group is
// filled in.
constexpr std::uint64_t GroupFormat = PERF_FORMAT_GROUP |
                                      PERF_FORMAT_TOTAL_TIME_ENABLED |
                                      PERF_FORMAT_TOTAL_TIME_RUNNING;

TEST(CoreCountersTest, CountsCyclesAndInstructionsOfTheProcessInUserMode) {
  FakeKernel Fake;
  CoreCounters Counters(Fake.Roots());
  // Process 4321 is recorded by the fake kernel as the target, and a successful open leaves the
  // note empty.
  Counters.Open(4321);
  ASSERT_TRUE(Counters.IsOpen()) << Counters.Note();
  EXPECT_EQ(Counters.Note(), "");
  ASSERT_EQ(Fake.Events.size(), 2u);
  const std::uint64_t Events[] = {PERF_COUNT_HW_CPU_CYCLES,
                                  PERF_COUNT_HW_INSTRUCTIONS};
  // Both events are hardware events that count in user mode only, are enabled at once rather than
  // started later, and are opened close-on-exec.
  for (std::size_t Index = 0; Index < 2; ++Index) {
    const perf_event_attr &Attributes = Fake.Events[Index].Attributes;
    EXPECT_EQ(Attributes.size, sizeof(perf_event_attr));
    EXPECT_EQ(Attributes.type, PERF_TYPE_HARDWARE);
    EXPECT_EQ(Attributes.config, Events[Index]);
    EXPECT_EQ(Attributes.read_format, GroupFormat);
    EXPECT_TRUE(Attributes.exclude_kernel);
    EXPECT_TRUE(Attributes.exclude_hv);
    EXPECT_FALSE(Attributes.exclude_user);
    EXPECT_FALSE(Attributes.disabled);
    EXPECT_EQ(Fake.Events[Index].Flags, PERF_FLAG_FD_CLOEXEC);
    // Instructions join the cycles' group, for the process on any CPU.
    EXPECT_EQ(Fake.Events[Index].Target, 4321);
    EXPECT_EQ(Fake.Events[Index].Cpu, -1);
    // The cycles event is opened with no leader (-1), and the instructions event names the cycles'
    // descriptor as its leader.
    EXPECT_EQ(Fake.Events[Index].GroupLeader,
              Index == 0 ? -1 : FakeKernel::Leader(0));
  }

  // The reading is nr 2, enabled 5000, running 2500, then cycles 9000 and instructions 27000. Read
  // hands these back raw, with no scaling.
  Fake.Group(0) = {2, 5000, 2500, 9000, 27000};
  CounterSample Got;
  ASSERT_TRUE(Counters.Read(Got));
  EXPECT_EQ(Got.Cycles, 9000u);
  EXPECT_EQ(Got.Instructions, 27000u);
  EXPECT_EQ(Got.Enabled, 5000u);
  EXPECT_EQ(Got.Running, 2500u);

  // A reading cut short or of another group's shape is refused.
  Fake.Group(0) = {2, 5000, 2500, 9000};
  EXPECT_FALSE(Counters.Read(Got));
  // A member count of 1 does not match the two events opened, so the reading is refused even
  // though its length is right.
  Fake.Group(0) = {1, 5000, 2500, 9000, 0};
  EXPECT_FALSE(Counters.Read(Got));
}

TEST(CoreCountersTest, CountsEachCoreTypeOfAHybridProcessorAndSumsThem) {
  FakeKernel Fake;
  // Hybrid writes a PMU type for cpu_core (4) and cpu_atom (8) into the fake sys tree, so four
  // events are opened, one group per core type.
  Fake.Hybrid();
  {
    CoreCounters Counters(Fake.Roots());
    Counters.Open(4321);
    ASSERT_TRUE(Counters.IsOpen()) << Counters.Note();
    ASSERT_EQ(Fake.Events.size(), 4u);
    // The PMU type sits in the config's upper 32 bits, above the generic event number, and
    // cpu_core's group comes first.
    const std::uint64_t Configs[] = {
        std::uint64_t{4} << 32 | PERF_COUNT_HW_CPU_CYCLES,
        std::uint64_t{4} << 32 | PERF_COUNT_HW_INSTRUCTIONS,
        std::uint64_t{8} << 32 | PERF_COUNT_HW_CPU_CYCLES,
        std::uint64_t{8} << 32 | PERF_COUNT_HW_INSTRUCTIONS};
    for (std::size_t Index = 0; Index < 4; ++Index) {
      EXPECT_EQ(Fake.Events[Index].Attributes.type, PERF_TYPE_HARDWARE);
      EXPECT_EQ(Fake.Events[Index].Attributes.config, Configs[Index]);
    }
    // The second group's instructions event joins that group's own cycles event, whose descriptor
    // is Leader(1).
    EXPECT_EQ(Fake.Events[3].GroupLeader, FakeKernel::Leader(1));

    // Each type counts while the process runs on its cores.
    Fake.Group(0) = {2, 5000, 3000, 9000, 27000};
    Fake.Group(1) = {2, 5000, 2000, 4000, 6000};
    CounterSample Got;
    ASSERT_TRUE(Counters.Read(Got));
    // Counts and running times add across the groups: 9000 + 4000 cycles and 3000 + 2000 ns
    // running. The enabled time stays 5000 rather than doubling.
    EXPECT_EQ(Got.Cycles, 13000u);
    EXPECT_EQ(Got.Instructions, 33000u);
    EXPECT_EQ(Got.Enabled, 5000u);
    EXPECT_EQ(Got.Running, 5000u);
  }
  // Leaving the scope destroys the counters, which closes every counter descriptor and every file
  // read while opening.
  EXPECT_TRUE(Fake.OpenCounters.empty());
  EXPECT_TRUE(Fake.OpenFiles.empty());
}

TEST(CoreCountersTest, SaysWhyTheCountersCannotBeOpenedAndClosesWhatWas) {
  const std::string Estimated = "; clock estimated";
  const struct {
    const char *Name;
    bool Hybrid;
    // FailAt is the index of the perf_event_open call the fake refuses. Events before it do open,
    // so they must be closed again.
    int FailAt;
    int Error;
    const char *Paranoid; ///< the file's text, or none there
    std::string Note;
  } Cases[] = {
      {"none here", false, 0, ENOENT, "2\n",
       "no processor counters (perf_event_open: ENOENT)" + Estimated},
      {"none for this", false, 0, EOPNOTSUPP, nullptr,
       "no processor counters (perf_event_open: EOPNOTSUPP)" + Estimated},
      {"paranoid", false, 0, EACCES, "3\n",
       "processor counters refused: perf_event_paranoid is 3, 2 or "
       "CAP_PERFMON allows them (perf_event_open: EACCES)" +
           Estimated},
      // Where the level allows them, it is not the cause: not named.
      {"refused for another cause", false, 0, EPERM, "2\n",
       "processor counters refused (perf_event_open: EPERM)" + Estimated},
      {"refused though all is allowed", false, 0, EACCES, "-1\n",
       "processor counters refused (perf_event_open: EACCES)" + Estimated},
      {"paranoid unreadable", false, 0, EACCES, nullptr,
       "processor counters refused (perf_event_open: EACCES)" + Estimated},
      {"paranoid not a number", false, 0, EACCES, "3x\n",
       "processor counters refused (perf_event_open: EACCES)" + Estimated},
      {"instructions refused", false, 1, EINVAL, nullptr,
       "processor counters not opened (perf_event_open: EINVAL)" + Estimated},
      {"no atom counters", true, 2, ENOENT, nullptr,
       "no processor counters for cpu_atom cores (perf_event_open: "
       "ENOENT)" +
           Estimated},
      {"no core counters", true, 0, EACCES, "4\n",
       "processor counters for cpu_core cores refused: perf_event_paranoid "
       "is 4, 2 or CAP_PERFMON allows them (perf_event_open: EACCES)" +
           Estimated},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FakeKernel Fake;
    if (Case.Hybrid)
      Fake.Hybrid();
    // The paranoid level is read from the copied proc root. A missing file or text that is not a
    // whole number leaves the level out of the note.
    constexpr const char *Paranoid = "proc/sys/kernel/perf_event_paranoid";
    if (Case.Paranoid)
      Fake.Put(Paranoid, Case.Paranoid);
    else
      Fake.Remove(Paranoid);
    Fake.Refuse(Case.FailAt, Case.Error);
    CoreCounters Counters(Fake.Roots());
    // Every note ends in "; clock estimated". The level and the CAP_PERFMON hint appear only for
    // EACCES with a level that refuses counters (3 and 4 here, not -1). On a hybrid processor the
    // note names the core type whose event failed.
    Counters.Open(4321);
    EXPECT_FALSE(Counters.IsOpen());
    EXPECT_EQ(Counters.Note(), Case.Note);
    // Whatever opened before the refusal is closed, and a later Read fails.
    EXPECT_TRUE(Fake.OpenCounters.empty());
    EXPECT_TRUE(Fake.OpenFiles.empty());
    CounterSample Got;
    EXPECT_FALSE(Counters.Read(Got));
  }
}

// --- On this machine ----------------------------------------------------

/// Retires twice Iterations instructions in user mode, and a few more.
void KnownLoop(std::uint64_t Iterations) {
  // Each iteration retires two instructions, dec and jnz, so the loop retires 2 x Iterations. "+r"
  // keeps the count in a register the compiler must treat as changed, and "cc" marks the flags as
  // clobbered.
  asm volatile("1: dec %0\n\tjnz 1b" : "+r"(Iterations)::"cc");
}

// This test uses the machine's own system calls. Where the machine or its settings give no
// counters, the test is skipped with the note as the reason.
TEST(CoreCountersTest, CountsAKnownLoopOnThisMachine) {
  CoreCounters Counters;
  Counters.Open(getpid());
  if (!Counters.IsOpen())
    GTEST_SKIP() << Counters.Note();
  constexpr std::uint64_t Iterations = 10'000'000;
  CounterSample Before;
  CounterSample After;
  ASSERT_TRUE(Counters.Read(Before));
  KnownLoop(Iterations);
  ASSERT_TRUE(Counters.Read(After));
  const auto Got = CountsBetween(Before, After);
  ASSERT_TRUE(Got);
  // Exact but for the reads' own user-mode instructions, unless the kernel
  // shared the counters out and the counts were scaled.
  EXPECT_GE(Got->Instructions, 0.9 * 2 * Iterations);
  // 10,000,000 iterations make 20,000,000 instructions. The bounds allow 18,000,000 to 22,100,000,
  // which leaves room for a tenth of scaling error plus the reads' own instructions.
  EXPECT_LE(Got->Instructions, 1.1 * 2 * Iterations + 100'000);
  EXPECT_GT(Got->Cycles, 0);
  EXPECT_GT(Got->Mhz, 0);
}

} // namespace
} // namespace vexmor::log
