//===- tests/log/process_account_test.cpp - Each pass's account -----------===//
//
// The kernel's files read as it writes them and as a hostile command name
// or a truncated file would make them; the account of two readings; the
// process that writes vexmor's lines among a run's processes; and the
// accounts over the system-call table (files read anew each pass, the
// process gone, the counters missing, and why a pass has no account), then
// of a real busy child.
//
//===----------------------------------------------------------------------===//

#include "log/account/process_account.h"
#include "log/account/process_tree.h"
#include "log/log_test_helpers.h"
#include "log/system/log_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexmor::log {
namespace {

/// A reading as a pass ends, then the pass's account.
std::optional<PassAccount> PassEnds(ProcessAccounts &Accounts,
                                    double PassSeconds) {
  Accounts.Read();
  return Accounts.Next(PassSeconds);
}

using test::TableGuard;

/// /proc/PID/stat with Command as its name and Cpu as field 39.
std::string StatLine(const std::string &Command, const std::string &Cpu) {
  return "4321 (" + Command +
         ") R 11221 11221 10282 0 -1 4194304 98 0 0 0 0 0 0 0 20 0 1 0 "
         "1124735 3129344 412 18446744073709551615 94805495054336 "
         "94805495074217 140735551041072 0 0 0 0 0 0 0 0 0 17 " +
         Cpu +
         " 0 0 0 0 0 94805495090224 94805495091840 94806541574144 "
         "140735551044235 140735551044255 140735551044255 140735551045611 "
         "0\n";
}

/// /proc/stat with each CPU's steal in ticks; a CPU whose steal is "" has
/// no line (offline).
std::string SystemStat(const std::vector<std::string> &Steal) {
  std::string Text = "cpu  1203699 0 442601 481993 14514 0 13027 15386 0 0\n";
  for (std::size_t Cpu = 0; Cpu < Steal.size(); ++Cpu)
    if (!Steal[Cpu].empty())
      Text += "cpu" + std::to_string(Cpu) + " 581652 0 215197 271709 4559 0 " +
              "5041 " + Steal[Cpu] + " 0 0\n";
  return Text + "intr 47070660 0 0 1\nctxt 320492639\nbtime 1\n";
}

std::string StatusText(const std::string &Voluntary,
                       const std::string &Involuntary) {
  return "Name:\tvexmor\nUmask:\t0022\nState:\tR (running)\nTgid:\t4321\n"
         "Threads:\t1\nvoluntary_ctxt_switches:\t" +
         Voluntary + "\nnonvoluntary_ctxt_switches:\t" + Involuntary + "\n";
}

std::string SchedText(const std::string &Migrations) {
  return "vexmor (4321, #threads: 1)\n"
         "-------------------------------------------------------------------\n"
         "se.exec_start                                :      11173922.356794\n"
         "se.vruntime                                  :           290.907063\n"
         "se.nr_migrations                             :                    " +
         Migrations +
         "\n"
         "nr_switches                                  :                    "
         "0\n";
}

// --- The parsers ----------------------------------------------------------

TEST(ProcessFilesTest, ReadsScheduleTimesAsWrittenAndRefusesTheRest) {
  const struct {
    const char *Text;
    bool Taken;
    std::uint64_t OnCpu, Waiting;
  } Cases[] = {
      {"168701 24813 2\n", true, 168701, 24813},
      {"18446744073709551615 0 0\n", true, 18446744073709551615u, 0},
      {"18446744073709551616 0 0\n", false, 0, 0}, // past 64 bits
      {"168701 24813\n", false, 0, 0},
      {"168701 24813 2", false, 0, 0},
      {"168701 24813 2 9\n", false, 0, 0},
      {"168701  24813 2\n", false, 0, 0},
      {"-1 24813 2\n", false, 0, 0},
      {"+1 24813 2\n", false, 0, 0},
      {"0x10 0 0\n", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const auto Got = ParseScheduleTimes(Case.Text);
    ASSERT_EQ(Got.has_value(), Case.Taken);
    if (Got) {
      EXPECT_EQ(Got->OnCpu, Case.OnCpu);
      EXPECT_EQ(Got->Waiting, Case.Waiting);
    }
  }
}

TEST(ProcessFilesTest, ReadsSwitchesOnlyFromTheirOwnLines) {
  const auto Got = ParseSwitches(StatusText("5", "7"));
  ASSERT_TRUE(Got);
  EXPECT_EQ(Got->Voluntary, 5u);
  EXPECT_EQ(Got->Involuntary, 7u);

  const std::string Refused[] = {
      StatusText("5", ""),
      StatusText("5", "7x"),
      StatusText("18446744073709551616", "7"),
      "Name:\tvoluntary_ctxt_switches:\t5\nnonvoluntary_ctxt_switches:\t7\n",
      "voluntary_ctxt_switches: 5\nnonvoluntary_ctxt_switches:\t7\n",
      "voluntary_ctxt_switches:\t5\nnonvoluntary_ctxt_switches:\t7",
      "nonvoluntary_ctxt_switches:\t7\n",
  };
  for (const std::string &Text : Refused) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(ParseSwitches(Text));
  }
}

TEST(ProcessFilesTest, ReadsMigrationsPastTheCommandsLine) {
  EXPECT_EQ(ParseMigrations(SchedText("3")), 3u);
  // A name that forges the line counts for nothing: the first line is its.
  const std::string Sched = SchedText("3");
  const std::string Body = Sched.substr(Sched.find('\n') + 1);
  EXPECT_EQ(
      ParseMigrations("se.nr_migrations : 99 (4321, #threads: 1)\n" + Body),
      3u);
  const std::string Refused[] = {
      SchedText(""),
      SchedText("-1"),
      SchedText("3 4"),
      "vexmor (4321, #threads: 1)\nse.vruntime : 1.5\n", // a kernel without
      "se.nr_migrations : 3\n",                          // only the header
      "",
  };
  for (const std::string &Text : Refused) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(ParseMigrations(Text));
  }
}

TEST(ProcessFilesTest, ReadsTheLastCpuAfterAnyCommandName) {
  const struct {
    std::string Command;
    int Cpu;
  } Names[] = {
      {"vexmor", 1},
      {"a b) c d e", 3},
      {") 1 2 3 4 5 6 7 8 9 10 11", 0}, // fields forged inside the name
      {"((()", 4095},
      {"", 7},
      {"x\ny", 2},
  };
  for (const auto &Case : Names) {
    SCOPED_TRACE(Case.Command);
    EXPECT_EQ(ParseLastCpu(StatLine(Case.Command, std::to_string(Case.Cpu))),
              Case.Cpu);
  }

  const std::string Full = StatLine("vexmor", "1");
  const std::string Refused[] = {
      StatLine("vexmor", "-1"),
      StatLine("vexmor", "2147483648"), // past an int
      StatLine("vexmor", "1x"),
      StatLine("vexmor", ""),
      Full.substr(0, Full.find(" 17 1 ") + 4), // cut before field 39
      Full.substr(0, Full.find(" 17 1 ") + 6 - 1),
      "4321 vexmor R 1 2 3\n",
      "(vexmor) " + Full.substr(Full.find(") ") + 2),
      "",
  };
  for (const std::string &Text : Refused) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(ParseLastCpu(Text));
  }
}

TEST(ProcessFilesTest, ReadsEveryCpusStealAndLeavesAGapForAnOfflineOne) {
  std::vector<std::uint64_t> Steal;
  ASSERT_TRUE(
      ParseSteal(SystemStat({"7734", "", "18446744073709551615"}), Steal));
  EXPECT_EQ(Steal,
            (std::vector<std::uint64_t>{7734, NoSteal, 18446744073709551615u}));
  // A kernel of before guest time: eight columns.
  ASSERT_TRUE(
      ParseSteal("cpu  1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\n", Steal));
  EXPECT_EQ(Steal, std::vector<std::uint64_t>{8});

  const std::string Line = "cpu0 1 2 3 4 5 6 7 8 9 10\n";
  const std::string Total = "cpu  1 2 3 4 5 6 7 8 9 10\n";
  const std::string Refused[] = {
      Total + "cpu0 1 2 3 4 5 6 7\n",
      Total + "cpu0 1 2 3 4 5 6 7 18446744073709551616\n",
      Total + "cpu0 1 2 3 4 5 6 7 8 x\n",
      Total + "cpu0 1 2 3 4 5 6 7 8 \n",
      Total + "cpu0 1 2 3 4 5 6 7 8",
      Total + Line + Line,
      Total + "cpu65536 1 2 3 4 5 6 7 8\n",
      Total + "cpu99999999999999999999 1 2 3 4 5 6 7 8\n",
      Total + "cpu 1 2 3 4 5 6 7 8\n",
      Total + "intr 1\n",
      Line,
      "cpu  1 2 3",
      "",
  };
  for (const std::string &Text : Refused) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(ParseSteal(Text, Steal));
  }
}

TEST(ProcessFilesTest, ReadsTheProcessTreesFilesAsWrittenAndRefusesTheRest) {
  EXPECT_EQ(ParseChildren(""), std::vector<pid_t>{});
  EXPECT_EQ(ParseChildren("123 "), std::vector<pid_t>{123});
  EXPECT_EQ(ParseChildren("123 456 \n"), (std::vector<pid_t>{123, 456}));
  for (const char *Text :
       {"123", "123 456", "0 ", "-5 ", "x ", "99999999999 ", "12  34 "}) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(ParseChildren(Text));
  }
  EXPECT_EQ(ParseState(StatLine("a) Z (b", "1")), 'R');
  EXPECT_EQ(ParseState("7 (sleep) Z 1 7 7 0\n"), 'Z');
  EXPECT_FALSE(ParseState("7 (sleep) \n"));
  EXPECT_FALSE(ParseState("7 (sleep) RZ 1\n"));
  const std::string Io = "rchar: 2048\nwchar: 17\nsyscr: 5\nsyscw: 2\n";
  EXPECT_EQ(ParseWritten(Io), 17u);
  EXPECT_FALSE(ParseWritten("rchar: 2048\nwchar: x\n"));
  EXPECT_FALSE(ParseWritten("rchar: 2048\nsyscw: 2\n"));
}

// --- The account of two readings ----------------------------------------

ProcessReading Reading(std::uint64_t CpuClock, std::uint64_t Waiting, int Cpu,
                       std::vector<std::uint64_t> Steal) {
  ProcessReading Out;
  Out.CpuClock = CpuClock;
  Out.Schedule.Waiting = Waiting;
  Out.Cpu = Cpu;
  Out.Steal = std::move(Steal);
  Out.TicksPerSecond = 100;
  return Out;
}

TEST(AccountBetweenTest, SharesThePassOutAndBoundsTheSteal) {
  constexpr std::uint64_t Ms = 1'000'000;
  const struct {
    const char *Name;
    ProcessReading Before, After;
    double Pass;
    double OnCpu, Waiting, Stolen, Other;
  } Cases[] = {
      {"on one CPU", Reading(0, 0, 1, {0, 100}),
       Reading(200 * Ms, 30 * Ms, 1, {50, 102}), 0.3, 0.2, 0.03, 0.02, 0.05},
      {"steal past what is left", Reading(0, 0, 0, {0}),
       Reading(200 * Ms, 70 * Ms, 0, {9}), 0.3, 0.2, 0.07, 0.03, 0},
      {"nothing left", Reading(0, 0, 0, {0}),
       Reading(290 * Ms, 20 * Ms, 0, {9}), 0.3, 0.29, 0.02, 0, -0.01},
      {"moved: the two CPUs' mean", Reading(0, 0, 0, {10, 20}),
       Reading(100 * Ms, 0, 1, {11, 24}), 0.3, 0.1, 0, 0.025, 0.175},
      {"moved from an offline CPU", Reading(0, 0, 0, {10, 20}),
       Reading(100 * Ms, 0, 1, {NoSteal, 24}), 0.3, 0.1, 0, 0.04, 0.16},
      {"on a CPU /proc/stat lacks", Reading(0, 0, 5, {10, 20}),
       Reading(100 * Ms, 0, 5, {11, 24}), 0.3, 0.1, 0, 0, 0.2},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const PassAccount Got = AccountBetween(Case.Before, Case.After, Case.Pass);
    EXPECT_DOUBLE_EQ(Got.OnCpu, Case.OnCpu);
    EXPECT_DOUBLE_EQ(Got.Waiting, Case.Waiting);
    EXPECT_NEAR(Got.Stolen, Case.Stolen, 1e-12);
    EXPECT_NEAR(Got.Other, Case.Other, 1e-12);
    EXPECT_NEAR(Got.OnCpu + Got.Waiting + Got.Stolen + Got.Other, Case.Pass,
                1e-12);
    EXPECT_EQ(Got.Cpu, Case.After.Cpu);
  }
}

TEST(AccountBetweenTest, CountsStealInTheKernelsTicksAndCountsUp) {
  ProcessReading Before = Reading(0, 0, 0, {0});
  ProcessReading After = Reading(0, 0, 0, {5});
  Before.TicksPerSecond = After.TicksPerSecond = 250;
  Before.Switches = {10, 20};
  After.Switches = {15, 21};
  Before.Migrations = 2;
  After.Migrations = 6;
  PassAccount Got = AccountBetween(Before, After, 1);
  EXPECT_DOUBLE_EQ(Got.Stolen, 0.02);
  EXPECT_EQ(Got.Voluntary, 5u);
  EXPECT_EQ(Got.Involuntary, 1u);
  EXPECT_EQ(Got.Migrations, 4u);

  // Migrations the kernel does not show count as none.
  After.Migrations.reset();
  EXPECT_EQ(AccountBetween(Before, After, 1).Migrations, 0u);
  // A rate the system would not give: steal is not counted.
  After.TicksPerSecond = 0;
  EXPECT_EQ(AccountBetween(Before, After, 1).Stolen, 0);
}

TEST(AccountBetweenTest, IsPinnedOnlyWhenBothReadingsAgreeOnTheCpu) {
  const struct {
    int Before, After, Pinned;
  } Cases[] = {{2, 2, 2}, {-1, 2, -1}, {2, -1, -1}, {1, 2, -1}, {-1, -1, -1}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Before) + " " +
                 std::to_string(Case.After));
    ProcessReading Before = Reading(0, 0, 2, {0, 0, 0});
    ProcessReading After = Reading(0, 0, 2, {0, 0, 0});
    Before.PinnedCpu = Case.Before;
    After.PinnedCpu = Case.After;
    EXPECT_EQ(AccountBetween(Before, After, 1).PinnedCpu, Case.Pinned);
  }
}

// --- Over the system-call table -----------------------------------------

/// The kernel's files as a test sets them; each read hands out at most a
/// few bytes, as a read may. A descriptor whose file was taken away fails
/// with ESRCH, as a process's files do once it has gone.
struct FakeKernel {
  std::map<std::string, std::string> Files;
  std::map<int, std::string> Opened;
  std::map<int, std::size_t> Offsets;
  std::size_t Piece = 7;
  int Next = 1000;
  timespec CpuClock{};
  int PerfError = ENOENT;
  int PerfCalls = 0;
  /// What a read of the counters' group gives.
  std::vector<std::uint64_t> Group;
  /// The device each path names (a process's fd/1), as stat(2) finds it.
  std::map<std::string, dev_t> Devices;
};
FakeKernel *Kernel = nullptr;

constexpr clockid_t FakeProcessClock = -4242;

int FakeOpen(const char *Path, int, mode_t) {
  if (!Kernel->Files.count(Path)) {
    errno = ENOENT;
    return -1;
  }
  Kernel->Opened[Kernel->Next] = Path;
  Kernel->Offsets[Kernel->Next] = 0;
  return Kernel->Next++;
}

/// The counters' descriptors, apart from the files'.
constexpr int FirstCounter = 2000;

ssize_t FakeRead(int Descriptor, void *Buffer, std::size_t Size) {
  if (Descriptor >= FirstCounter) {
    const std::size_t Count = std::min(Size, Kernel->Group.size() * 8);
    if (Count > 0) // an empty group's data() may be null
      std::memcpy(Buffer, Kernel->Group.data(), Count);
    return static_cast<ssize_t>(Count);
  }
  const auto Path = Kernel->Opened.find(Descriptor);
  if (Path == Kernel->Opened.end() || !Kernel->Files.count(Path->second)) {
    errno = Path == Kernel->Opened.end() ? EBADF : ESRCH;
    return -1;
  }
  const std::string &Text = Kernel->Files[Path->second];
  std::size_t &At = Kernel->Offsets[Descriptor];
  const std::size_t Count =
      std::min({Size, Kernel->Piece, Text.size() - std::min(At, Text.size())});
  std::memcpy(Buffer, Text.data() + At, Count);
  At += Count;
  return static_cast<ssize_t>(Count);
}

off_t FakeLseek(int Descriptor, off_t Offset, int) {
  Kernel->Offsets[Descriptor] = static_cast<std::size_t>(Offset);
  return Offset;
}

int FakeClose(int Descriptor) {
  Kernel->Opened.erase(Descriptor);
  return 0;
}

int FakeClockGettime(clockid_t Clock, timespec *Out) {
  *Out = Clock == FakeProcessClock ? Kernel->CpuClock : timespec{};
  return 0;
}

int FakeProcessClockOf(pid_t, clockid_t *Out) {
  *Out = FakeProcessClock;
  return 0;
}

long FakeSystemConfig(int) { return 100; }

int FakeStat(const char *Path, struct stat *Out) {
  const auto Device = Kernel->Devices.find(Path);
  if (Device == Kernel->Devices.end()) {
    errno = ENOENT;
    return -1;
  }
  *Out = {};
  Out->st_mode = S_IFCHR | 0620;
  Out->st_rdev = Device->second;
  return 0;
}

int FakeOpenPerfEvent(perf_event_attr *, pid_t, int, int, unsigned long) {
  errno = Kernel->PerfError;
  return errno ? -1 : FirstCounter + Kernel->PerfCalls++;
}

/// The fake kernel in the table for one test.
class FakeKernelGuard {
public:
  FakeKernelGuard() {
    Kernel = &State;
    System().Open = FakeOpen;
    System().Read = FakeRead;
    System().Lseek = FakeLseek;
    System().Close = FakeClose;
    System().ClockGettime = FakeClockGettime;
    System().ProcessClock = FakeProcessClockOf;
    System().SystemConfig = FakeSystemConfig;
    System().OpenPerfEvent = FakeOpenPerfEvent;
    System().Stat = FakeStat;
  }
  ~FakeKernelGuard() { Kernel = nullptr; }
  FakeKernelGuard(const FakeKernelGuard &) = delete;
  FakeKernelGuard &operator=(const FakeKernelGuard &) = delete;

  FakeKernel State;

  /// Process 4321's files at one moment.
  void Set(long CpuMs, const std::string &Waiting, const std::string &Cpu,
           const std::vector<std::string> &Steal,
           const std::string &Voluntary = "0") {
    State.CpuClock = {CpuMs / 1000, CpuMs % 1000 * 1'000'000};
    State.Files["/proc/4321/schedstat"] =
        std::to_string(CpuMs * 1'000'000) + " " + Waiting + " 9\n";
    State.Files["/proc/4321/status"] = StatusText(Voluntary, "3");
    State.Files["/proc/4321/sched"] = SchedText("1");
    State.Files["/proc/4321/stat"] = StatLine("vexmor", Cpu);
    State.Files["/proc/stat"] = SystemStat(Steal);
  }

private:
  TableGuard Table;
};

TEST(ProcessAccountsTest, ReadsTheFilesAnewEachPassAndGoesOnWithoutCounters) {
  FakeKernelGuard Fake;
  Fake.Set(1000, "5000000", "1", {"0", "40"});
  ProcessAccounts Accounts;
  Accounts.Start(4321, "");
  EXPECT_NE(Accounts.CounterNote().find("No such file or directory"),
            std::string::npos)
      << Accounts.CounterNote();

  // Many CPUs: /proc/stat is read whole, far past a first buffer's room.
  std::vector<std::string> Steal(600, "7");
  Steal[1] = "41";
  Fake.Set(1250, "15000000", "1", Steal, "2");
  const auto Got = PassEnds(Accounts, 0.3);
  ASSERT_TRUE(Got);
  EXPECT_DOUBLE_EQ(Got->OnCpu, 0.25);
  EXPECT_DOUBLE_EQ(Got->Waiting, 0.01);
  EXPECT_DOUBLE_EQ(Got->Stolen, 0.01);
  EXPECT_NEAR(Got->Other, 0.03, 1e-12);
  EXPECT_EQ(Got->Voluntary, 2u);
  EXPECT_EQ(Got->Involuntary, 0u);
  EXPECT_EQ(Got->Cpu, 1);
  EXPECT_FALSE(Got->Core);
  // The files stay open, read again from their start.
  EXPECT_EQ(Fake.State.Opened.size(), 5u);
}

TEST(ProcessAccountsTest, ScalesTheCountersOfEachPassAndGoesOnWhenTheyFail) {
  FakeKernelGuard Fake;
  Fake.State.PerfError = 0;
  Fake.Set(1000, "0", "0", {"0"});
  Fake.State.Group = {2, 1000, 1000, 5000, 15000};
  ProcessAccounts Accounts;
  Accounts.Start(4321, "");
  EXPECT_EQ(Accounts.CounterNote(), "");

  // Counted half the pass: the kernel shared the counters out.
  Fake.Set(1100, "0", "0", {"0"});
  Fake.State.Group = {2, 3000, 2000, 8000, 21000};
  auto Got = PassEnds(Accounts, 0.1);
  ASSERT_TRUE(Got);
  ASSERT_TRUE(Got->Core);
  EXPECT_DOUBLE_EQ(Got->Core->Cycles, 6000);
  EXPECT_DOUBLE_EQ(Got->Core->Instructions, 12000);
  EXPECT_DOUBLE_EQ(Got->Core->Mhz, 3000);

  // A failed read leaves its pass without counts, and the next, which has
  // nothing to be taken from; the account goes on.
  const struct {
    std::vector<std::uint64_t> Group;
    bool Counted;
  } Passes[] = {
      {{2, 3000}, false},
      {{2, 5000, 4000, 8500, 25000}, false},
      {{2, 9000, 8000, 9000, 30000}, true},
  };
  for (const auto &Pass : Passes) {
    Fake.State.Group = Pass.Group;
    Got = PassEnds(Accounts, 0.1);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Core.has_value(), Pass.Counted);
  }
  EXPECT_DOUBLE_EQ(Got->Core->Cycles, 500);
  EXPECT_DOUBLE_EQ(Got->Core->Instructions, 5000);
}

TEST(ProcessAccountsTest, GivesNoAccountOnceTheProcessHasGoneThenStartsAgain) {
  FakeKernelGuard Fake;
  Fake.Set(1000, "0", "0", {"0"});
  ProcessAccounts Accounts;
  Accounts.Start(4321, "");
  Fake.State.Files.erase("/proc/4321/schedstat");
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  // The reading after a failed one has nothing to be taken from.
  Fake.Set(1300, "0", "0", {"0"});
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  Fake.Set(1600, "0", "0", {"0"});
  EXPECT_TRUE(PassEnds(Accounts, 0.3));
  Fake.State.Files["/proc/4321/stat"] = "4321 (vexmor) R\n";
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  // Why is the first reason found, kept.
  EXPECT_EQ(Accounts.WhyNoAccount(),
            "the process that wrote vexmor's lines (4321) has ended");
}

TEST(ProcessAccountsTest, SaysWhyAPassHasNoAccount) {
  // A zombie's files are still there, their figures frozen.
  std::string Zombie = StatLine("vexmor", "0");
  Zombie.replace(Zombie.find(") R ") + 2, 1, "Z");
  const struct {
    const char *Name;
    void (*Change)(FakeKernel &);
    std::string Zombie; ///< the stat file, when not the running one
    const char *Why;
  } Cases[] = {
      {"no procfs", [](FakeKernel &K) { K.Files.clear(); }, "",
       "/proc/4321/stat cannot be read: No such file or directory"},
      {"no schedstat",
       [](FakeKernel &K) { K.Files.erase("/proc/4321/schedstat"); }, "",
       "/proc/4321/schedstat cannot be read: No such file or directory"},
      {"a zombie", [](FakeKernel &) {}, Zombie,
       "the process that wrote vexmor's lines (4321) has ended"},
      {"a schedstat unlike the kernel's",
       [](FakeKernel &K) { K.Files["/proc/4321/schedstat"] = "1 2\n"; }, "",
       "/proc/4321/schedstat is not as the kernel writes it"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FakeKernelGuard Fake;
    Fake.Set(1000, "0", "0", {"0"});
    Case.Change(Fake.State);
    if (!Case.Zombie.empty())
      Fake.State.Files["/proc/4321/stat"] = Case.Zombie;
    ProcessAccounts Accounts;
    Accounts.Start(4321, "");
    for (int Pass = 0; Pass < 2; ++Pass)
      EXPECT_FALSE(PassEnds(Accounts, 0.3));
    EXPECT_EQ(Accounts.WhyNoAccount(), Case.Why);
  }
  FakeKernelGuard Fake;
  ProcessAccounts Accounts;
  Accounts.Start(-1, "none told");
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  EXPECT_EQ(Accounts.WhyNoAccount(), "none told");
  EXPECT_EQ(Accounts.CounterNote(), "");
}

TEST(ProcessAccountsTest, ClosesEveryFileWhenDone) {
  FakeKernelGuard Fake;
  Fake.Set(1000, "0", "0", {"0"});
  Fake.State.Files.erase("/proc/4321/sched"); // a kernel without it
  {
    ProcessAccounts Accounts;
    Accounts.Start(4321, "");
    Fake.Set(1100, "0", "0", {"0"});
    Fake.State.Files.erase("/proc/4321/sched");
    const auto Got = PassEnds(Accounts, 0.1);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Migrations, 0u);
    EXPECT_EQ(Fake.State.Opened.size(), 4u);
  }
  EXPECT_TRUE(Fake.State.Opened.empty());
}

/// Process Process under Parent in the fake kernel: Wrote bytes written,
/// State its state, Output the device of its standard output (0: a file).
void AddProcess(FakeKernel &Into, pid_t Parent, pid_t Process,
                const char *State, const char *Wrote, dev_t Output) {
  const std::string At = "/proc/" + std::to_string(Process) + "/";
  auto &Children = Into.Files["/proc/" + std::to_string(Parent) + "/task/" +
                              std::to_string(Parent) + "/children"];
  Children += std::to_string(Process) + " ";
  Into.Files[At + "task/" + std::to_string(Process) + "/children"];
  Into.Files[At + "stat"] =
      std::to_string(Process) + " (p) " + State + " 1 2 3\n";
  Into.Files[At + "io"] = std::string("rchar: 9\nwchar: ") + Wrote + "\n";
  if (Output != 0)
    Into.Devices[At + "fd/1"] = Output;
}

TEST(ProcessTreeTest, FindsTheProcessThatWritesVexmorsLines) {
  constexpr dev_t Terminal = 0x8805, Other = 0x8806;
  const struct {
    const char *Name;
    void (*Add)(FakeKernel &);
    pid_t Writer;
    const char *Why;
  } Cases[] = {
      {"a wrapper that wrote, vexmor beneath it, sleep beside",
       [](FakeKernel &K) {
         AddProcess(K, 10, 20, "S", "40", Terminal); // sh > file
         AddProcess(K, 20, 30, "R", "900", Terminal);
         AddProcess(K, 20, 31, "S", "0", Terminal);
       },
       30, ""},
      {"the writer a zombie, a daemon adopted",
       [](FakeKernel &K) {
         AddProcess(K, 10, 20, "Z", "900", Terminal);
         AddProcess(K, 10, 40, "S", "64", Other);
         AddProcess(K, 40, 41, "R", "900", Terminal);
       },
       41, ""},
      {"two writers side by side",
       [](FakeKernel &K) {
         AddProcess(K, 10, 20, "R", "900", Terminal);
         AddProcess(K, 10, 21, "R", "5", Terminal);
       },
       -1,
       "the process that writes vexmor's lines cannot be told: 2 running "
       "processes have written to the terminal, none beneath another"},
      {"nobody wrote",
       [](FakeKernel &K) { AddProcess(K, 10, 20, "S", "0", Terminal); }, -1,
       "no running process vexmor-log started has written to its terminal"},
      {"no procfs", [](FakeKernel &) {}, -1,
       "the processes vexmor-log started cannot be read: "
       "/proc/10/task/10/children"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FakeKernelGuard Fake;
    Case.Add(Fake.State);
    const Writer Found = FindWriter(KernelRoots{}, 10, Terminal);
    EXPECT_EQ(Found.Process, Case.Writer);
    EXPECT_EQ(Found.Why, Case.Why);
  }
  // Each process once, parents first; a loop the kernel would not give
  // ends all the same.
  FakeKernelGuard Fake;
  AddProcess(Fake.State, 10, 20, "S", "0", 0);
  AddProcess(Fake.State, 20, 30, "S", "0", 0);
  AddProcess(Fake.State, 10, 21, "S", "0", 0);
  const auto Tree = Descendants(KernelRoots{}, 10);
  ASSERT_TRUE(Tree);
  std::vector<pid_t> Order;
  for (const ProcessNode &Node : *Tree)
    Order.push_back(Node.Process);
  EXPECT_EQ(Order, (std::vector<pid_t>{20, 21, 30}));
  Fake.State.Files["/proc/30/task/30/children"] = "20 ";
  EXPECT_LE(Descendants(KernelRoots{}, 10)->size(), 4096u);
}

// --- On this machine ----------------------------------------------------

/// A child process that runs until the test ends.
class ChildGuard {
public:
  explicit ChildGuard(pid_t Started) : Child(Started) {}
  ~ChildGuard() { End(); }
  ChildGuard(const ChildGuard &) = delete;
  ChildGuard &operator=(const ChildGuard &) = delete;

  void End() {
    if (Child <= 0)
      return;
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
    Child = 0;
  }

  pid_t Child;
};

double MonotonicSeconds() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<double>(Now.tv_sec) +
         static_cast<double>(Now.tv_nsec) / 1e9;
}

TEST(ProcessAccountsTest, AccountsForABusyChildOnThisMachine) {
  const pid_t Busy = fork();
  ASSERT_GE(Busy, 0);
  if (Busy == 0) {
    volatile unsigned long Spin = 0;
    for (;;)
      Spin = Spin + 1;
  }
  ChildGuard Guard(Busy);
  const double Began = MonotonicSeconds();
  ProcessAccounts Accounts;
  Accounts.Start(Busy, "");
  // Read until it has been on a CPU for 50 ms: no pace is assumed, the
  // deadline only ends a hung test.
  double OnCpu = 0;
  double Waiting = 0;
  std::uint64_t Voluntary = 0;
  while (OnCpu < 0.05 && MonotonicSeconds() - Began < 60) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto Got = PassEnds(Accounts, 0.02);
    ASSERT_TRUE(Got);
    EXPECT_GE(Got->Cpu, 0);
    EXPECT_LT(Got->Cpu, sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_NEAR(Got->OnCpu + Got->Waiting + Got->Stolen + Got->Other, 0.02,
                1e-9);
    OnCpu += Got->OnCpu;
    Waiting += Got->Waiting;
    Voluntary += Got->Voluntary;
  }
  const double Elapsed = MonotonicSeconds() - Began;
  EXPECT_GE(OnCpu, 0.05);
  // The CPU clock lags by at most a scheduler tick (10 ms at the least HZ)
  // at the first reading: never more than the time gone by, and no more
  // waiting either.
  EXPECT_LE(OnCpu, Elapsed + 0.02);
  EXPECT_LE(Waiting, Elapsed);
  // A busy loop never gives its CPU up.
  EXPECT_EQ(Voluntary, 0u);

  Guard.End();
  EXPECT_FALSE(PassEnds(Accounts, 0.02));
}

} // namespace
} // namespace vexmor::log
