//===- tests/log/core_counters_test.cpp - The processor's counts ----------===//
//
// The counts of a pass scaled where the kernel shared the counters out;
// the counters opened, read and closed over the system-call table, with
// recorded readings, on a plain and a hybrid processor; the note for each
// way the opening fails; then a known loop counted on this machine, where
// it has counters.
//
//===----------------------------------------------------------------------===//

#include "log/account/core_counters.h"
#include "log/log_test_helpers.h"
#include "log/system/posix/system_calls.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/perf_event.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace vexmor::log {
namespace {

using test::TableGuard;

// --- Scaling --------------------------------------------------------------

TEST(CountsBetweenTest, ScalesEachPassesDifferences) {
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
    const auto Got = CountsBetween(Case.Before, Case.After);
    ASSERT_TRUE(Got);
    EXPECT_DOUBLE_EQ(Got->Cycles, Case.Cycles);
    EXPECT_DOUBLE_EQ(Got->Instructions, Case.Instructions);
    EXPECT_DOUBLE_EQ(Got->Mhz, Case.Mhz);
  }
}

TEST(CountsBetweenTest, KnowsNothingOfAPassTheCountersDidNotRunIn) {
  const CounterSample Before{1000, 1000, 500, 500};
  const CounterSample Refused[] = {
      {1000, 1000, 900, 500}, // never ran: multiplexed out all the pass
      {999, 2000, 900, 600},  {2000, 999, 900, 600},
      {2000, 2000, 499, 600}, {2000, 2000, 900, 499},
  };
  for (const CounterSample &After : Refused)
    EXPECT_FALSE(CountsBetween(Before, After));
}

// --- Over the system-call table -----------------------------------------

/// What the counters' calls met: the kernel's files, the events opened,
/// and the group readings handed out.
struct FakePerf {
  std::map<std::string, std::string> Files;
  std::vector<perf_event_attr> Attributes;
  std::vector<std::array<long, 3>> Targets; ///< process, CPU, group
  std::vector<unsigned long> Flags;
  std::set<int> Open;
  std::set<int> Closed;
  /// The error of the open of this event in order (from 0), or none.
  int FailAt = -1;
  int Error = 0;
  std::map<int, std::vector<std::uint64_t>> Readings;
  int Next = 500;
};
FakePerf *Perf = nullptr;

int FakeOpen(const char *Path, int, mode_t) {
  if (!Perf->Files.count(Path)) {
    errno = ENOENT;
    return -1;
  }
  Perf->Open.insert(Perf->Next);
  Perf->Readings[Perf->Next] = {};
  const std::string &Text = Perf->Files[Path];
  for (const char Byte : Text)
    Perf->Readings[Perf->Next].push_back(static_cast<unsigned char>(Byte));
  return Perf->Next++;
}

/// A file's text, a byte a read, then its end; a group's reading at once.
ssize_t FakeRead(int Descriptor, void *Buffer, std::size_t Size) {
  auto Found = Perf->Readings.find(Descriptor);
  if (Found == Perf->Readings.end()) {
    errno = EBADF;
    return -1;
  }
  std::vector<std::uint64_t> &Values = Found->second;
  if (Descriptor >= 600) { // a counter group
    const std::size_t Count = std::min(Size, Values.size() * 8);
    std::memcpy(Buffer, Values.data(), Count);
    return static_cast<ssize_t>(Count);
  }
  if (Values.empty() || Size == 0)
    return 0;
  *static_cast<char *>(Buffer) = static_cast<char>(Values.front());
  Values.erase(Values.begin());
  return 1;
}

int FakeClose(int Descriptor) {
  Perf->Open.erase(Descriptor);
  Perf->Closed.insert(Descriptor);
  return 0;
}

int FakeOpenPerfEvent(perf_event_attr *Attributes, pid_t Process, int Cpu,
                      int Group, unsigned long Flags) {
  const int Index = static_cast<int>(Perf->Attributes.size());
  Perf->Attributes.push_back(*Attributes);
  Perf->Targets.push_back({Process, Cpu, Group});
  Perf->Flags.push_back(Flags);
  if (Index == Perf->FailAt) {
    errno = Perf->Error;
    return -1;
  }
  const int Descriptor = 600 + Index;
  Perf->Open.insert(Descriptor);
  Perf->Readings[Descriptor] = {};
  return Descriptor;
}

class FakePerfGuard {
public:
  FakePerfGuard() {
    Perf = &State;
    System().Open = FakeOpen;
    System().Read = FakeRead;
    System().Close = FakeClose;
    System().OpenPerfEvent = FakeOpenPerfEvent;
  }
  ~FakePerfGuard() { Perf = nullptr; }
  FakePerfGuard(const FakePerfGuard &) = delete;
  FakePerfGuard &operator=(const FakePerfGuard &) = delete;

  void Hybrid() {
    State.Files["/sys/bus/event_source/devices/cpu_core/type"] = "4\n";
    State.Files["/sys/bus/event_source/devices/cpu_atom/type"] = "8\n";
  }

  FakePerf State;

private:
  TableGuard Table;
};

constexpr std::uint64_t GroupFormat = PERF_FORMAT_GROUP |
                                      PERF_FORMAT_TOTAL_TIME_ENABLED |
                                      PERF_FORMAT_TOTAL_TIME_RUNNING;

TEST(CoreCountersTest, CountsCyclesAndInstructionsOfTheProcessInUserMode) {
  FakePerfGuard Fake;
  CoreCounters Counters;
  Counters.Open(4321);
  ASSERT_TRUE(Counters.IsOpen()) << Counters.Note();
  EXPECT_EQ(Counters.Note(), "");
  ASSERT_EQ(Fake.State.Attributes.size(), 2u);
  const std::uint64_t Events[] = {PERF_COUNT_HW_CPU_CYCLES,
                                  PERF_COUNT_HW_INSTRUCTIONS};
  for (std::size_t Index = 0; Index < 2; ++Index) {
    const perf_event_attr &Attributes = Fake.State.Attributes[Index];
    EXPECT_EQ(Attributes.size, sizeof(perf_event_attr));
    EXPECT_EQ(Attributes.type, PERF_TYPE_HARDWARE);
    EXPECT_EQ(Attributes.config, Events[Index]);
    EXPECT_EQ(Attributes.read_format, GroupFormat);
    EXPECT_TRUE(Attributes.exclude_kernel);
    EXPECT_TRUE(Attributes.exclude_hv);
    EXPECT_FALSE(Attributes.exclude_user);
    EXPECT_FALSE(Attributes.disabled);
    EXPECT_EQ(Fake.State.Flags[Index], PERF_FLAG_FD_CLOEXEC);
  }
  // Instructions join the cycles' group, for the process on any CPU.
  EXPECT_EQ(Fake.State.Targets[0], (std::array<long, 3>{4321, -1, -1}));
  EXPECT_EQ(Fake.State.Targets[1], (std::array<long, 3>{4321, -1, 600}));

  Fake.State.Readings[600] = {2, 5000, 2500, 9000, 27000};
  CounterSample Got;
  ASSERT_TRUE(Counters.Read(Got));
  EXPECT_EQ(Got.Cycles, 9000u);
  EXPECT_EQ(Got.Instructions, 27000u);
  EXPECT_EQ(Got.Enabled, 5000u);
  EXPECT_EQ(Got.Running, 2500u);

  // A reading cut short or of another group's shape is refused.
  Fake.State.Readings[600] = {2, 5000, 2500, 9000};
  EXPECT_FALSE(Counters.Read(Got));
  Fake.State.Readings[600] = {1, 5000, 2500, 9000, 0};
  EXPECT_FALSE(Counters.Read(Got));
}

TEST(CoreCountersTest, CountsEachCoreTypeOfAHybridProcessorAndSumsThem) {
  FakePerfGuard Fake;
  Fake.Hybrid();
  {
    CoreCounters Counters;
    Counters.Open(4321);
    ASSERT_TRUE(Counters.IsOpen()) << Counters.Note();
    ASSERT_EQ(Fake.State.Attributes.size(), 4u);
    const std::uint64_t Configs[] = {
        std::uint64_t{4} << 32 | PERF_COUNT_HW_CPU_CYCLES,
        std::uint64_t{4} << 32 | PERF_COUNT_HW_INSTRUCTIONS,
        std::uint64_t{8} << 32 | PERF_COUNT_HW_CPU_CYCLES,
        std::uint64_t{8} << 32 | PERF_COUNT_HW_INSTRUCTIONS};
    for (std::size_t Index = 0; Index < 4; ++Index) {
      EXPECT_EQ(Fake.State.Attributes[Index].type, PERF_TYPE_HARDWARE);
      EXPECT_EQ(Fake.State.Attributes[Index].config, Configs[Index]);
    }
    EXPECT_EQ(Fake.State.Targets[3][2], 602);

    // Each type counts while the process runs on its cores.
    Fake.State.Readings[600] = {2, 5000, 3000, 9000, 27000};
    Fake.State.Readings[602] = {2, 5000, 2000, 4000, 6000};
    CounterSample Got;
    ASSERT_TRUE(Counters.Read(Got));
    EXPECT_EQ(Got.Cycles, 13000u);
    EXPECT_EQ(Got.Instructions, 33000u);
    EXPECT_EQ(Got.Enabled, 5000u);
    EXPECT_EQ(Got.Running, 5000u);
  }
  EXPECT_TRUE(Fake.State.Open.empty());
}

TEST(CoreCountersTest, SaysWhyTheCountersCannotBeOpenedAndClosesWhatWas) {
  const std::string Not = "cycles and instructions are not counted";
  const std::string None =
      "this machine, or its virtual machine, gives no processor counters; ";
  const std::string Open = "perf_event_open: ";
  const struct {
    const char *Name;
    bool Hybrid;
    int FailAt;
    int Error;
    const char *Paranoid; ///< the file's text, or none
    std::string Note;
  } Cases[] = {
      {"none here", false, 0, ENOENT, "2\n",
       Not + ": " + None + Open + std::strerror(ENOENT)},
      {"none for this", false, 0, EOPNOTSUPP, nullptr,
       Not + ": " + None + Open + std::strerror(EOPNOTSUPP)},
      {"paranoid", false, 0, EACCES, "3\n",
       Not +
           ": perf_event_paranoid is 3; counting a process of one's own "
           "takes 2 or less, or CAP_PERFMON; " +
           Open + std::strerror(EACCES)},
      {"refused for another cause", false, 0, EPERM, "2\n",
       Not + ": perf_event_paranoid is 2; " + Open + std::strerror(EPERM)},
      {"refused though all is allowed", false, 0, EACCES, "-1\n",
       Not + ": perf_event_paranoid is -1; " + Open + std::strerror(EACCES)},
      {"paranoid unreadable", false, 0, EACCES, nullptr,
       Not + ": " + Open + std::strerror(EACCES)},
      {"paranoid not a number", false, 0, EACCES, "3x\n",
       Not + ": " + Open + std::strerror(EACCES)},
      {"instructions refused", false, 1, EINVAL, nullptr,
       Not + ": " + Open + std::strerror(EINVAL)},
      {"no atom counters", true, 2, ENOENT, nullptr,
       Not + " (cpu_atom cores): " + None + Open + std::strerror(ENOENT)},
      {"no core counters", true, 0, EACCES, "4\n",
       Not +
           " (cpu_core cores): perf_event_paranoid is 4; counting a "
           "process of one's own takes 2 or less, or CAP_PERFMON; " +
           Open + std::strerror(EACCES)},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FakePerfGuard Fake;
    if (Case.Hybrid)
      Fake.Hybrid();
    if (Case.Paranoid)
      Fake.State.Files["/proc/sys/kernel/perf_event_paranoid"] = Case.Paranoid;
    Fake.State.FailAt = Case.FailAt;
    Fake.State.Error = Case.Error;
    CoreCounters Counters;
    Counters.Open(4321);
    EXPECT_FALSE(Counters.IsOpen());
    EXPECT_EQ(Counters.Note(), Case.Note);
    EXPECT_TRUE(Fake.State.Open.empty());
    CounterSample Got;
    EXPECT_FALSE(Counters.Read(Got));
  }
}

// --- On this machine ----------------------------------------------------

/// Retires twice Iterations instructions in user mode, and a few more.
void KnownLoop(std::uint64_t Iterations) {
  asm volatile("1: dec %0\n\tjnz 1b" : "+r"(Iterations)::"cc");
}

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
  EXPECT_LE(Got->Instructions, 1.1 * 2 * Iterations + 100'000);
  EXPECT_GT(Got->Cycles, 0);
  EXPECT_GT(Got->Mhz, 0);
}

} // namespace
} // namespace vexmor::log
