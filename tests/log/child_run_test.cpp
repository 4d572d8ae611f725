//===- tests/log/child_run_test.cpp - The end of a run's processes --------===//
//
// How ChildRun ends what --run started, over fake processes in the
// system-call table: processes that end on one signal or outlive SIGKILL a
// while, their groups, /proc's children files or none, the keeper above
// them that reaps them and tells their wait statuses, and a clock that
// only the waits move (late, as on a loaded machine, where a test says),
// so that the grace and the bound are exact.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/run/posix/child_run.h"
#include "log/system/posix/system_calls.h"
#include "log/system/stop_signal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

constexpr pid_t Self = 1000;   ///< vexmor-log
constexpr pid_t Keeper = 900;  ///< what it forks
constexpr pid_t Program = 100; ///< what the keeper forks
constexpr int Master = 50, Slave = 51, ReportRead = 52, ReportWrite = 53;
constexpr int RecordsRead = 54, RecordsWrite = 55, Orders = 56,
              KeepersOrders = 57;
constexpr int Never = 1 << 30; ///< SIGKILLs a process stuck for good outlives

/// A process of the run.
struct FakeProcess {
  pid_t Parent = Keeper;
  pid_t Group = Program;
  int EndsOn = 0;     ///< the stop signal that ends it; 0 for none
  int Outlives = 0;   ///< the SIGKILLs it outlives (stuck in the kernel)
  bool Ended = false; ///< a zombie not yet reaped
  int WaitStatus = 0; ///< once ended
};

/// The run's processes, the signals sent to them and the time the waits
/// took, in milliseconds.
struct FakeRun {
  std::map<pid_t, FakeProcess> Processes;
  /// The keeper runs: it adopts the orphans and reaps them, and exits once
  /// none is left. Without it the process whose calls these are reaps.
  bool KeeperAlive = true;
  bool ProgramTold = false; ///< the keeper's first record was read
  /// The keeper's records: (process, wait status).
  std::vector<std::pair<pid_t, int>> Told;
  bool Procfs = true;
  int StopAt = -1; ///< when a second SIGINT reaches vexmor-log; -1 never
  int Late = 0;    ///< what each wait takes beyond its time (a loaded machine)
  int Now = 0;
  /// Each kill(2): when, to whom, what.
  struct Sent {
    int At;
    pid_t To;
    int Signal;
  };
  std::vector<Sent> Signals;
  std::map<int, std::string> Files; ///< open descriptors' unread text
  int NextDescriptor = 60;
  std::string Said; ///< on standard error
  int SaidAt = -1;  ///< when it was last said

  bool AnyRunning() const {
    for (const auto &[Process, State] : Processes)
      if (!State.Ended)
        return true;
    return false;
  }

  void End(pid_t Process, int WaitStatus) {
    FakeProcess &Ending = Processes[Process];
    Ending.Ended = true;
    Ending.WaitStatus = WaitStatus;
    for (auto &[Other, State] : Processes)
      if (State.Parent == Process)
        State.Parent = KeeperAlive ? Keeper : Self; // the subreaper adopts
    if (Ending.Parent != Keeper && Ending.Parent != Self)
      Processes.erase(Process); // its parent reaps it
  }

  void Deliver(pid_t Process, int Signal) {
    FakeProcess &Target = Processes[Process];
    if (Target.Ended)
      return;
    if (Signal == SIGKILL ? Target.Outlives-- == 0 : Signal == Target.EndsOn)
      End(Process, Signal); // WIFSIGNALED, WTERMSIG Signal
  }

  /// Time passes; the second stop comes when its time is reached.
  void Pass(int Milliseconds) {
    const bool Before = Now < StopAt;
    Now += Milliseconds;
    if (Before && Now >= StopAt)
      raise(SIGINT);
  }

  /// /proc/PID/task/PID/children as the kernel writes it.
  std::string ChildrenOf(pid_t Parent) const {
    std::string Text = Parent == Self && KeeperAlive ? "900 " : "";
    for (const auto &[Process, State] : Processes)
      if (State.Parent == Parent)
        Text += std::to_string(Process) + " ";
    return Text;
  }
};

FakeRun *Run = nullptr;

int FakeKill(pid_t Process, int Signal) {
  Run->Signals.push_back({Run->Now, Process, Signal});
  std::vector<pid_t> Targets;
  for (const auto &[Each, State] : Run->Processes)
    if (Process < 0 ? State.Group == -Process : Each == Process)
      Targets.push_back(Each);
  for (const pid_t Target : Targets)
    Run->Deliver(Target, Signal);
  return 0;
}

pid_t FakeWaitFor(pid_t Process, int *Status, int Options) {
  for (auto &[Each, State] : Run->Processes)
    if ((Process == -1 || Each == Process) && State.Parent == Self &&
        State.Ended) {
      const pid_t Reaped = Each;
      *Status = State.WaitStatus;
      Run->Processes.erase(Reaped);
      return Reaped;
    }
  if (Run->KeeperAlive && (Process == -1 || Process == Keeper)) {
    if (Run->Processes.empty()) { // it has reaped the last, and exited
      Run->KeeperAlive = false;
      *Status = 0;
      return Keeper;
    }
    if ((Options & WNOHANG) != 0)
      return 0;
  }
  bool Waitable = false;
  for (const auto &[Each, State] : Run->Processes)
    Waitable = Waitable || ((Process == -1 || Each == Process) &&
                            State.Parent == Self && !State.Ended);
  if (Waitable && (Options & WNOHANG) != 0)
    return 0;
  errno = ECHILD; // or one that never ends, waited for without WNOHANG
  return -1;
}

/// The keeper's records: first the program's number, then each process it
/// reaped.
ssize_t FakeReadRecord(void *Buffer, std::size_t Size) {
  std::pair<pid_t, int> Record{-1, 0};
  if (!Run->ProgramTold) {
    Run->ProgramTold = true;
    Record = {Program, 0};
  }
  for (auto &[Each, State] : Run->Processes)
    if (Record.first < 0 && Run->KeeperAlive && State.Parent == Keeper &&
        State.Ended) {
      Record = {Each, State.WaitStatus};
      Run->Processes.erase(Each);
      break;
    }
  if (Record.first < 0) {
    errno = EAGAIN;
    return -1;
  }
  const int Words[2] = {Record.first, Record.second};
  EXPECT_EQ(Size, sizeof Words);
  std::memcpy(Buffer, Words, sizeof Words);
  return sizeof Words;
}

int FakeOpen(const char *Path, int, mode_t) {
  pid_t Parent = 0, Thread = 0;
  char End = 0;
  if (std::sscanf(Path, "/proc/%d/task/%d/childre%c", &Parent, &Thread, &End) !=
      3) {
    return Slave; // the pseudo-terminal's slave side
  }
  if (!Run->Procfs) {
    errno = ENOENT;
    return -1;
  }
  Run->Files[Run->NextDescriptor] = Run->ChildrenOf(Parent);
  return Run->NextDescriptor++;
}

ssize_t FakeRead(int Descriptor, void *Buffer, std::size_t Size) {
  if (Descriptor == Master) { // read only once Poll said so
    errno = EIO;
    return -1;
  }
  if (Descriptor == RecordsRead)
    return FakeReadRecord(Buffer, Size);
  std::string &Text = Run->Files[Descriptor]; // the report pipe: empty
  const std::size_t Count = std::min(Size, Text.size());
  std::memcpy(Buffer, Text.data(), Count);
  Text.erase(0, Count);
  return static_cast<ssize_t>(Count);
}

/// The terminal's master side: no byte, and its end once no process of the
/// run holds the slave side.
int FakePoll(pollfd *, nfds_t, int Milliseconds) {
  if (!Run->AnyRunning())
    return 1;
  Run->Pass(Milliseconds + Run->Late);
  return 0;
}

int FakeNanosleep(const timespec *Wait, timespec *) {
  Run->Pass(static_cast<int>(NanosecondsOf(*Wait) / 1'000'000) + Run->Late);
  return 0;
}

int FakeClockGettime(clockid_t, timespec *Out) {
  *Out = {Run->Now / 1000, Run->Now % 1000 * 1'000'000L};
  return 0;
}

ssize_t FakeWrite(int Descriptor, const void *Data, std::size_t Size) {
  if (Descriptor == RecordsWrite) {
    int Words[2];
    EXPECT_EQ(Size, sizeof Words);
    std::memcpy(Words, Data, sizeof Words);
    Run->Told.emplace_back(Words[0], Words[1]);
    return static_cast<ssize_t>(Size);
  }
  Run->Said.append(static_cast<const char *>(Data), Size);
  Run->SaidAt = Run->Now;
  return static_cast<ssize_t>(Size);
}

int Succeed(int) { return 0; }

/// The fake processes in the table, with the calls ChildRun::Start makes.
class FakeRunGuard {
public:
  FakeRunGuard() {
    Run = &State;
    SystemCalls &Calls = System();
    Calls.Kill = FakeKill;
    Calls.WaitFor = FakeWaitFor;
    Calls.Open = FakeOpen;
    Calls.Read = FakeRead;
    Calls.Close = [](int Descriptor) {
      Run->Files.erase(Descriptor);
      if (Descriptor == Orders && Run->KeeperAlive)
        Run->Processes.clear(); // the keeper ends the run, and reaps it
      return 0;
    };
    Calls.Poll = FakePoll;
    Calls.Nanosleep = FakeNanosleep;
    Calls.ClockGettime = FakeClockGettime;
    Calls.Write = FakeWrite;
    Calls.ProcessId = [] { return Self; };
    Calls.OpenPseudoTerminal = [](int) { return Master; };
    Calls.GrantPseudoTerminal = Succeed;
    Calls.UnlockPseudoTerminal = Succeed;
    Calls.PseudoTerminalName = [](int, char *Name, std::size_t Size) {
      std::snprintf(Name, Size, "/dev/pts/99");
      return 0;
    };
    Calls.GetTerminal = [](int, termios *) { return 0; };
    Calls.Fstat = [](int, struct stat *Out) {
      *Out = {};
      return 0;
    };
    Calls.SetTerminal = [](int, int, const termios *) { return 0; };
    Calls.Pipe = [](int Ends[2], int Flags) {
      const bool Records = (Flags & O_NONBLOCK) != 0;
      Ends[0] = Records ? RecordsRead : ReportRead;
      Ends[1] = Records ? RecordsWrite : ReportWrite;
      return 0;
    };
    Calls.SocketPair = [](int Ends[2]) {
      Ends[0] = Orders;
      Ends[1] = KeepersOrders;
      return 0;
    };
    Calls.BecomeSubreaper = [] { return 0; };
    Calls.Fork = [] { return Keeper; };
  }
  ~FakeRunGuard() { Run = nullptr; }
  FakeRunGuard(const FakeRunGuard &) = delete;
  FakeRunGuard &operator=(const FakeRunGuard &) = delete;

  FakeRun State;

private:
  test::TableGuard Table;
};

/// The signals sent, a line for each round (one time, one signal), rounds
/// alike but for their times taken together: "0 ms: SIGTERM to -100 100",
/// "2000 ms on, 3 times: SIGKILL to 101".
std::vector<std::string> Rounds(const std::vector<FakeRun::Sent> &Sent) {
  std::vector<std::string> Lines;
  std::string Last;
  int Count = 0, From = 0;
  const auto Flush = [&] {
    if (Count > 1)
      Lines.push_back(std::to_string(From) + " ms on, " +
                      std::to_string(Count) + " times: " + Last);
    else if (Count == 1)
      Lines.push_back(std::to_string(From) + " ms: " + Last);
  };
  for (std::size_t I = 0; I < Sent.size();) {
    std::string Round = SignalName(Sent[I].Signal) + " to";
    const std::size_t First = I;
    for (; I < Sent.size() && Sent[I].At == Sent[First].At &&
           Sent[I].Signal == Sent[First].Signal;
         ++I)
      Round.append(" ").append(std::to_string(Sent[I].To));
    if (Round == Last) {
      ++Count;
      continue;
    }
    Flush();
    Last = Round;
    Count = 1;
    From = Sent[First].At;
  }
  Flush();
  return Lines;
}

constexpr int Exited3 = 3 << 8; ///< a wait status: exit status 3
constexpr int Exited0 = 0;

TEST(ChildRunTest, EndsEveryProcessOfTheRunAndSaysHowTheProgramEnded) {
  // 101 and 102 are the program's children; 200 an orphan adopted, in a
  // session of its own.
  const struct {
    const char *What;
    std::map<pid_t, FakeProcess> Processes;
    int Stop;
    bool Procfs;
    std::vector<std::string> Rounds;
    const char *Ending;
    bool Failed; ///< ended by itself, by a signal or a status other than 0
  } Cases[] = {
      {"Ctrl+C: SIGINT to the group and every process beneath, all end",
       {{100, {.EndsOn = SIGINT}},
        {101, {.Parent = 100, .EndsOn = SIGINT}},
        {200, {.Group = 200, .EndsOn = SIGINT}}},
       SIGINT,
       true,
       {"0 ms: SIGINT to -100 100 101 200"},
       "vexmor was ended by SIGINT",
       false},
      {"SIGTERM, ignored by one: SIGKILL after the grace until it is gone",
       {{100, {.EndsOn = SIGTERM}},
        {101, {.Parent = 100, .Group = 101, .Outlives = 2}}},
       SIGTERM,
       true,
       {"0 ms: SIGTERM to -100 100 101",
        "2000 ms on, 3 times: SIGKILL to -100 101"},
       "vexmor was ended by SIGTERM",
       false},
      {"no /proc: the group alone",
       {{100, {.EndsOn = SIGTERM}}, {101, {.Parent = 100, .EndsOn = SIGTERM}}},
       SIGTERM,
       false,
       {"0 ms: SIGTERM to -100"},
       "vexmor was ended by SIGTERM",
       false},
      {"the program ended by itself, leaving nothing: no signal",
       {{100, {.Ended = true, .WaitStatus = Exited3}}},
       0,
       true,
       {},
       "vexmor exited with status 3",
       true},
      {"the program crashed by itself: its signal is its failure",
       {{100, {.Ended = true, .WaitStatus = SIGSEGV}}},
       0,
       true,
       {},
       "vexmor was ended by SIGSEGV",
       true},
      {"the program ended by itself: SIGTERM to what it left, after the "
       "grace it had to end too",
       {{100, {.Ended = true, .WaitStatus = Exited0}},
        {101, {.EndsOn = SIGTERM}}},
       0,
       true,
       {"2000 ms: SIGTERM to -100 101"},
       "vexmor exited with status 0",
       false},
      {"the program ended by itself, no /proc: SIGTERM to its group while "
       "a child of it runs",
       {{100, {.Ended = true, .WaitStatus = Exited0}},
        {101, {.EndsOn = SIGTERM}}},
       0,
       false,
       {"2000 ms: SIGTERM to -100"},
       "vexmor exited with status 0",
       false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    FakeRunGuard Fake;
    Fake.State.Processes = Case.Processes;
    Fake.State.Procfs = Case.Procfs;
    ProgramEnd Ending;
    {
      ChildRun Child;
      ASSERT_TRUE(Child.Start({"vexmor"}).IsOk());
      Ending = Child.Reap(Case.Stop, 2000, nullptr, nullptr);
    }
    EXPECT_EQ(Ending.Text, Case.Ending);
    EXPECT_EQ(Ending.Failed, Case.Failed);
    EXPECT_EQ(Rounds(Fake.State.Signals), Case.Rounds);
    EXPECT_TRUE(Fake.State.Processes.empty()) << "left unreaped";
    EXPECT_FALSE(Fake.State.KeeperAlive) << "the keeper left unreaped";
    EXPECT_EQ(Fake.State.Said, "");
  }
}

TEST(ChildRunTest, LeavesAProcessSigkillCannotEndAfterTheBoundAndSaysSo) {
  // The grace and the bound are time: waits that run late, as on a loaded
  // machine, stretch neither.
  for (const int Late : {0, 7}) {
    SCOPED_TRACE("each wait late by " + std::to_string(Late) + " ms");
    FakeRunGuard Fake;
    Fake.State.Late = Late;
    Fake.State.Processes = {{100, {.EndsOn = SIGTERM}},
                            {101, {.Group = 101, .Outlives = Never}}};
    ProgramEnd Ending;
    {
      ChildRun Child;
      ASSERT_TRUE(Child.Start({"vexmor"}).IsOk());
      Ending = Child.Reap(SIGTERM, 2000, nullptr, nullptr);
    }
    EXPECT_EQ(Ending.Text, "vexmor was ended by SIGTERM");
    // While the terminal is open a round polls it, then pauses.
    const int Poll = 10 + Late, Round = 2 * Poll;
    const std::vector<FakeRun::Sent> &Sent = Fake.State.Signals;
    ASSERT_GT(Sent.size(), 3u);
    EXPECT_EQ(Rounds({Sent.begin(), Sent.begin() + 3}),
              (std::vector<std::string>{"0 ms: SIGTERM to -100 100 101"}));
    const int FirstKill = Sent[3].At;
    EXPECT_GE(FirstKill, 2000);
    EXPECT_LT(FirstKill, 2000 + Poll);
    const std::vector<std::string> Kills =
        Rounds({Sent.begin() + 3, Sent.end()});
    ASSERT_EQ(Kills.size(), 1u);
    EXPECT_TRUE(Kills.front().ends_with(" times: SIGKILL to -100 101"))
        << Kills.front();
    EXPECT_GE(Fake.State.SaidAt, FirstKill + 5000);
    EXPECT_LT(Fake.State.SaidAt, FirstKill + 5000 + Round);
    EXPECT_GE(Sent.back().At, Fake.State.SaidAt - Round) << "SIGKILL stopped";
    EXPECT_EQ(Fake.State.Said,
              "vexmor-log: a process the run started still runs after "
              "SIGKILL\n");
  }
}

TEST(ChildRunTest, ASecondStopSendsSigkillAtOnce) {
  InstallStopHandlers(true); // the second SIGINT is counted, not fatal
  FakeRunGuard Fake;
  Fake.State.Processes = {{100, {.EndsOn = 0}}};
  Fake.State.StopAt = 500;
  ProgramEnd Ending;
  {
    ChildRun Child;
    ASSERT_TRUE(Child.Start({"vexmor"}).IsOk());
    Ending = Child.Reap(SIGINT, 2000, nullptr, nullptr);
  }
  EXPECT_EQ(Ending.Text, "vexmor was ended by SIGKILL");
  EXPECT_FALSE(Ending.Failed) << "the stop's SIGKILL, not vexmor's failure";
  EXPECT_EQ(Rounds(Fake.State.Signals),
            (std::vector<std::string>{"0 ms: SIGINT to -100 100",
                                      "500 ms: SIGKILL to -100 100"}));
}

TEST(ChildRunTest, AKeeperThatDiedLeavesTheRunToVexmorLogToEndAndReap) {
  // Killed by someone: its orphans are vexmor-log's, the subreaper above.
  FakeRunGuard Fake;
  Fake.State.KeeperAlive = false;
  Fake.State.Processes = {{100, {.Parent = Self, .EndsOn = SIGTERM}},
                          {101, {.Parent = 100, .EndsOn = SIGTERM}}};
  ProgramEnd Ending;
  {
    ChildRun Child;
    ASSERT_TRUE(Child.Start({"vexmor"}).IsOk());
    Ending = Child.Reap(SIGTERM, 2000, nullptr, nullptr);
  }
  EXPECT_EQ(Ending.Text, "vexmor was ended by SIGTERM");
  EXPECT_EQ(Rounds(Fake.State.Signals),
            (std::vector<std::string>{"0 ms: SIGTERM to -100 100 101"}));
  EXPECT_TRUE(Fake.State.Processes.empty()) << "left unreaped";
}

/// What vexmor-log orders the keeper, a read at a time; "" is its end.
std::vector<std::string> Ordered;

TEST(ChildRunTest, TheKeeperHoldsTheRunAsOrderedAndEndsItAllWhenToldNoMore) {
  // Seen from the keeper, the process whose calls these are: 300 ended
  // before, 101 is the program's child, 200 a daemon that outlives one
  // SIGKILL.
  constexpr int Wake = 58;
  FakeRunGuard Fake;
  Fake.State.KeeperAlive = false;
  Fake.State.Processes = {
      {100, {.Parent = Self}},
      {101, {.Parent = 100}},
      {200, {.Parent = Self, .Group = 200, .Outlives = 1}},
      {300,
       {.Parent = Self, .Group = 300, .Ended = true, .WaitStatus = 3 << 8}}};
  Ordered = {"S", "C", ""};
  System().Poll = [](pollfd *Look, nfds_t, int) {
    Look[0].revents = POLLIN; // an order
    Look[1].revents = 0;
    return 1;
  };
  System().Read = [](int Descriptor, void *Buffer, std::size_t Size) {
    if (Descriptor != KeepersOrders)
      return FakeRead(Descriptor, Buffer, Size); // procfs
    if (Ordered.empty())
      return ssize_t{0};
    const std::string Order = Ordered.front();
    Ordered.erase(Ordered.begin());
    std::memcpy(Buffer, Order.data(), std::min(Size, Order.size()));
    return static_cast<ssize_t>(Order.size());
  };
  KeepRun({}, Program, RecordsWrite, KeepersOrders, Wake);
  EXPECT_EQ(
      Rounds(Fake.State.Signals),
      (std::vector<std::string>{
          "0 ms: SIGSTOP to -100 100 200 101 -100 100 200 101",
          "0 ms: SIGCONT to -100 100 200 101",
          "0 ms: SIGKILL to -100 100 101 200", "10 ms: SIGKILL to -100 200"}));
  EXPECT_EQ(Fake.State.Told,
            (std::vector<std::pair<pid_t, int>>{{300, 3 << 8}}))
      << "what ended while vexmor-log ran is told it";
  EXPECT_TRUE(Fake.State.Processes.empty()) << "left unreaped";
  EXPECT_TRUE(Ordered.empty());
}

} // namespace
} // namespace vexmor::log
