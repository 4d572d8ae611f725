//===- tests/log/process_account_test.cpp - Each pass's account -----------===//
//
// The kernel's files read as it writes them and as a hostile command name
// or a truncated file would make them; the account of two readings; the
// process that writes vexmor's lines among a run's processes; and the
// accounts in the fake kernel (files read anew each pass, the process
// gone, the counters missing, and why a pass has no account), then of a
// real busy child.
//
//===----------------------------------------------------------------------===//

#include "log/account/process_account.h"
#include "log/account/process_tree.h"
#include "log/fake_kernel.h"
#include "log/log_test_helpers.h"
#include "log/system/posix/system_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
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
  return Accounts.Next({.Seconds = PassSeconds, .Timed = true});
}

using test::FakeKernel;
using test::KernelFixture;
using test::Replaced;

/// Process 4321's stat file with Command as its name and Cpu as field 39
/// (the fixture's is 1, after the exit signal 17).
std::string StatLine(const std::string &Command, const std::string &Cpu) {
  return Replaced(
      Replaced(KernelFixture("proc/4321/stat"), " 17 1 ", " 17 " + Cpu + " "),
      "(vexmor)", "(" + Command + ")");
}

/// /proc/stat with each CPU's steal in ticks, its lines the fixture's
/// cpu0 line; a CPU whose steal is "" has no line (offline).
std::string SystemStat(const std::vector<std::string> &Steal) {
  const std::string Fixture = KernelFixture("proc/stat");
  const std::size_t First = Fixture.find("cpu0 ");
  const std::size_t Last = Fixture.find("intr ");
  const std::string Line =
      Fixture.substr(First + 4, Fixture.find('\n', First) + 1 - (First + 4));
  std::string Text = Fixture.substr(0, First);
  for (std::size_t Cpu = 0; Cpu < Steal.size(); ++Cpu)
    if (!Steal[Cpu].empty())
      Text += "cpu" + std::to_string(Cpu) +
              Replaced(Line, " 5041 0 ", " 5041 " + Steal[Cpu] + " ");
  return Text + Fixture.substr(Last);
}

std::string StatusText(const std::string &Voluntary,
                       const std::string &Involuntary) {
  return Replaced(Replaced(KernelFixture("proc/4321/status"),
                           "\nvoluntary_ctxt_switches:\t0\n",
                           "\nvoluntary_ctxt_switches:\t" + Voluntary + "\n"),
                  "nonvoluntary_ctxt_switches:\t3\n",
                  "nonvoluntary_ctxt_switches:\t" + Involuntary + "\n");
}

std::string SchedText(const std::string &Migrations) {
  return Replaced(KernelFixture("proc/4321/sched"), "1\nnr_switches",
                  Migrations + "\nnr_switches");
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
  EXPECT_EQ(ParseWritten(KernelFixture("proc/4321/io")), 17u);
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

// --- In the fake kernel ---------------------------------------------------

/// Process 4321's files, and the CPU clock, at one moment.
void SetProcess(FakeKernel &Fake, long CpuMs, const std::string &Waiting,
                const std::string &Cpu, const std::vector<std::string> &Steal,
                const std::string &Voluntary = "0") {
  Fake.CpuClock = {CpuMs / 1000, CpuMs % 1000 * 1'000'000};
  Fake.Put("proc/4321/schedstat",
           std::to_string(CpuMs * 1'000'000) + " " + Waiting + " 9\n");
  Fake.Put("proc/4321/status", StatusText(Voluntary, "3"));
  Fake.Put("proc/4321/stat", StatLine("vexmor", Cpu));
  Fake.Put("proc/stat", SystemStat(Steal));
}

TEST(ProcessAccountsTest, ReadsTheFilesAnewEachPassAndGoesOnWithoutCounters) {
  FakeKernel Fake;
  Fake.Refuse(0, ENOENT);
  SetProcess(Fake, 1000, "5000000", "1", {"0", "40"});
  ProcessAccounts Accounts(Fake.Roots());
  Accounts.Start(4321, "");
  EXPECT_NE(Accounts.CounterNote().find("perf_event_open: ENOENT"),
            std::string::npos)
      << Accounts.CounterNote();

  // Many CPUs: /proc/stat is read whole, far past a first buffer's room.
  std::vector<std::string> Steal(600, "7");
  Steal[1] = "41";
  SetProcess(Fake, 1250, "15000000", "1", Steal, "2");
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
  EXPECT_EQ(Fake.OpenFiles.size(), 5u);
}

TEST(ProcessAccountsTest, ScalesTheCountersOfEachPassAndGoesOnWhenTheyFail) {
  FakeKernel Fake;
  SetProcess(Fake, 1000, "0", "0", {"0"});
  Fake.Group(0) = {2, 1000, 1000, 5000, 15000};
  ProcessAccounts Accounts(Fake.Roots());
  Accounts.Start(4321, "");
  EXPECT_EQ(Accounts.CounterNote(), "");

  // Counted half the pass: the kernel shared the counters out.
  SetProcess(Fake, 1100, "0", "0", {"0"});
  Fake.Group(0) = {2, 3000, 2000, 8000, 21000};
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
    Fake.Group(0) = Pass.Group;
    Got = PassEnds(Accounts, 0.1);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Core.has_value(), Pass.Counted);
  }
  EXPECT_DOUBLE_EQ(Got->Core->Cycles, 500);
  EXPECT_DOUBLE_EQ(Got->Core->Instructions, 5000);
}

TEST(ProcessAccountsTest, GivesNoAccountOnceTheProcessHasGoneThenStartsAgain) {
  FakeKernel Fake;
  SetProcess(Fake, 1000, "0", "0", {"0"});
  ProcessAccounts Accounts(Fake.Roots());
  Accounts.Start(4321, "");
  Fake.Remove("proc/4321/schedstat");
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  // The reading after a failed one has nothing to be taken from.
  SetProcess(Fake, 1300, "0", "0", {"0"});
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  SetProcess(Fake, 1600, "0", "0", {"0"});
  EXPECT_TRUE(PassEnds(Accounts, 0.3));
  Fake.Put("proc/4321/stat", "4321 (vexmor) R\n");
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  // Why is the first reason found, kept.
  EXPECT_EQ(Accounts.WhyNoAccount(),
            "the process that wrote vexmor's lines (4321) has ended");
}

TEST(ProcessAccountsTest, SaysWhyAPassHasNoAccount) {
  // A zombie's files are still there, their figures frozen.
  const std::string Zombie = Replaced(StatLine("vexmor", "0"), ") R ", ") Z ");
  const struct {
    const char *Name;
    void (*Change)(const FakeKernel &);
    std::string Zombie; ///< the stat file, when not the running one
    const char *File;   ///< the file below procfs it names, if any
    const char *Why;
  } Cases[] = {
      {"no procfs", [](const FakeKernel &K) { K.Remove("proc"); }, "",
       "/4321/stat", " cannot be read: No such file or directory"},
      {"no schedstat",
       [](const FakeKernel &K) { K.Remove("proc/4321/schedstat"); }, "",
       "/4321/schedstat", " cannot be read: No such file or directory"},
      {"a zombie", [](const FakeKernel &) {}, Zombie, "",
       "the process that wrote vexmor's lines (4321) has ended"},
      {"a schedstat unlike the kernel's",
       [](const FakeKernel &K) { K.Put("proc/4321/schedstat", "1 2\n"); }, "",
       "/4321/schedstat", " is not as the kernel writes it"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FakeKernel Fake;
    SetProcess(Fake, 1000, "0", "0", {"0"});
    Case.Change(Fake);
    if (!Case.Zombie.empty())
      Fake.Put("proc/4321/stat", Case.Zombie);
    ProcessAccounts Accounts(Fake.Roots());
    Accounts.Start(4321, "");
    for (int Pass = 0; Pass < 2; ++Pass)
      EXPECT_FALSE(PassEnds(Accounts, 0.3));
    const std::string File =
        *Case.File ? Fake.Roots().Proc + Case.File : std::string();
    EXPECT_EQ(Accounts.WhyNoAccount(), File + Case.Why);
  }
  FakeKernel Fake;
  ProcessAccounts Accounts(Fake.Roots());
  Accounts.Start(-1, "none told");
  EXPECT_FALSE(PassEnds(Accounts, 0.3));
  EXPECT_EQ(Accounts.WhyNoAccount(), "none told");
  EXPECT_EQ(Accounts.CounterNote(), "");
}

TEST(ProcessAccountsTest, ClosesEveryFileWhenDone) {
  FakeKernel Fake;
  SetProcess(Fake, 1000, "0", "0", {"0"});
  Fake.Remove("proc/4321/sched"); // a kernel without it
  {
    ProcessAccounts Accounts(Fake.Roots());
    Accounts.Start(4321, "");
    SetProcess(Fake, 1100, "0", "0", {"0"});
    const auto Got = PassEnds(Accounts, 0.1);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Migrations, 0u);
    EXPECT_EQ(Fake.OpenFiles.size(), 4u);
  }
  EXPECT_TRUE(Fake.OpenFiles.empty());
  EXPECT_TRUE(Fake.OpenCounters.empty());
}

/// The terminal vexmor-log's run is on, and another: character devices
/// every machine has, their numbers the ones stat(2) finds.
constexpr const char *TerminalDevice = "/dev/null";
constexpr const char *OtherDevice = "/dev/zero";

/// Process Process under Parent in the fake kernel: Wrote bytes written,
/// State its state, Output the device its standard output is (none: a
/// file).
void AddProcess(const FakeKernel &Into, pid_t Parent, pid_t Process,
                const char *State, const char *Wrote,
                const char *Output = nullptr) {
  const std::string At = "proc/" + std::to_string(Process) + "/";
  const std::string Children = "proc/" + std::to_string(Parent) + "/task/" +
                               std::to_string(Parent) + "/children";
  Into.Put(Children, Into.Text(Children) + std::to_string(Process) + " ");
  Into.Put(At + "task/" + std::to_string(Process) + "/children", "");
  Into.Put(At + "stat", std::to_string(Process) + " (p) " + State + " 1 2 3\n");
  Into.Put(At + "io", Replaced(KernelFixture("proc/4321/io"), "wchar: 17\n",
                               std::string("wchar: ") + Wrote + "\n"));
  if (Output)
    Into.Link(At + "fd/1", Output);
}

TEST(ProcessTreeTest, FindsTheProcessThatWritesVexmorsLines) {
  struct stat Device {};
  ASSERT_EQ(stat(TerminalDevice, &Device), 0);
  const dev_t Terminal = Device.st_rdev;
  const struct {
    const char *Name;
    void (*Add)(const FakeKernel &);
    pid_t Writer;
    const char *Why;
  } Cases[] = {
      {"a wrapper that wrote, vexmor beneath it, sleep beside",
       [](const FakeKernel &K) {
         AddProcess(K, 10, 20, "S", "40", TerminalDevice); // sh > file
         AddProcess(K, 20, 30, "R", "900", TerminalDevice);
         AddProcess(K, 20, 31, "S", "0", TerminalDevice);
       },
       30, ""},
      {"the writer a zombie, a daemon adopted",
       [](const FakeKernel &K) {
         AddProcess(K, 10, 20, "Z", "900", TerminalDevice);
         AddProcess(K, 10, 40, "S", "64", OtherDevice);
         AddProcess(K, 40, 41, "R", "900", TerminalDevice);
       },
       41, ""},
      {"two writers side by side",
       [](const FakeKernel &K) {
         AddProcess(K, 10, 20, "R", "900", TerminalDevice);
         AddProcess(K, 10, 21, "R", "5", TerminalDevice);
       },
       -1,
       "the process that writes vexmor's lines cannot be told: 2 running "
       "processes have written to the terminal, none beneath another"},
      {"nobody wrote",
       [](const FakeKernel &K) {
         AddProcess(K, 10, 20, "S", "0", TerminalDevice);
       },
       -1, "no running process vexmor-log started has written to its terminal"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FakeKernel Fake;
    Case.Add(Fake);
    const Writer Found = FindWriter(Fake.Roots(), 10, Terminal);
    EXPECT_EQ(Found.Process, Case.Writer);
    EXPECT_EQ(Found.Why, Case.Why);
  }
  // No children file: no procfs.
  FakeKernel Fake;
  EXPECT_EQ(FindWriter(Fake.Roots(), 10, Terminal).Why,
            "the processes vexmor-log started cannot be read: " +
                Fake.Roots().Proc + "/10/task/10/children");
  // Each process once, parents first; a loop the kernel would not give
  // ends all the same.
  AddProcess(Fake, 10, 20, "S", "0");
  AddProcess(Fake, 20, 30, "S", "0");
  AddProcess(Fake, 10, 21, "S", "0");
  const auto Tree = Descendants(Fake.Roots(), 10);
  ASSERT_TRUE(Tree);
  std::vector<pid_t> Order;
  for (const ProcessNode &Node : *Tree)
    Order.push_back(Node.Process);
  EXPECT_EQ(Order, (std::vector<pid_t>{20, 21, 30}));
  Fake.Put("proc/30/task/30/children", "20 ");
  EXPECT_LE(Descendants(Fake.Roots(), 10)->size(), 4096u);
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
