//===- log/run/posix/child_run.cpp - vexmor started on a pseudo-terminal --===//

#include "log/run/posix/child_run.h"

#include "log/system/log_system.h"
#include "log/system/posix/system_calls.h"
#include "log/system/stop_signal.h"
#include "log/text/escaped_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vexmor::log {
namespace {

/// The pause between two looks at a program asked to end.
constexpr int ReapStepMilliseconds = 10;
/// How long SIGKILL is sent before a process that will not go (stuck in
/// the kernel) is left.
constexpr int MostKillMilliseconds = 5000;

/// The signals vexmor-log handles or blocks, back to their defaults in the
/// program it starts.
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP};

/// The signals the keeper ignores: none but SIGKILL may end it before the
/// run.
constexpr int KeeperIgnores[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,
                                 SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU,
                                 SIGUSR1, SIGUSR2, SIGALRM};

/// A process the keeper reaped, as it writes it to vexmor-log: smaller
/// than PIPE_BUF, so written and read whole. The first is the program's,
/// as it starts, with a status of 0.
struct KeeperRecord {
  pid_t Process;
  int Status;
};

/// The keeper's socket, for Ctrl+Z's handler in vexmor-log.
volatile std::sig_atomic_t HoldLine = -1;
/// The keeper's wake-up pipe, for its SIGCHLD handler.
volatile std::sig_atomic_t WakeLine = -1;

/// The monotonic clock's milliseconds since Start (its nanoseconds): the
/// grace and the bound are time, not rounds, as a round polls the terminal
/// as well as pausing, and either may run late on a loaded machine.
std::int64_t MillisecondsSince(std::int64_t Start) {
  return (ClockNanoseconds(Clock::Monotonic) - Start) / 1'000'000;
}

void PauseAStep() {
  const timespec Step{0, ReapStepMilliseconds * 1'000'000L};
  System().Nanosleep(&Step, nullptr);
}

/// Ctrl+Z's hold on the run, in vexmor-log's signal handler: a byte to the
/// keeper, which stops or resumes the run's processes.
void HoldRun(bool Stop) {
  const char Order = Stop ? 'S' : 'C';
  if (HoldLine >= 0)
    (void)System().SendQuietly(HoldLine, &Order, 1);
}

void OnChildEnded(int) {
  const int Saved = errno;
  const char Byte = 0;
  (void)System().Write(WakeLine, &Byte, 1);
  errno = Saved;
}

/// Signal to the program's group and to every process beneath the keeper
/// (the caller).
void SendToRun(const KernelRoots &Kernel, pid_t Program, int Signal) {
  System().Kill(-Program, Signal);
  for (const ProcessNode &Node : Descendants(Kernel, System().ProcessId())
                                     .value_or(std::vector<ProcessNode>{}))
    System().Kill(Node.Process, Signal);
}

/// Reaps what has ended beneath the keeper and tells vexmor-log; whether
/// nothing is left.
bool ReapAndTell(int Records) {
  for (;;) {
    int Status = 0;
    const pid_t Done =
        Uninterrupted([&] { return System().WaitFor(-1, &Status, WNOHANG); });
    if (Done <= 0)
      return Done < 0 && errno == ECHILD;
    // A full pipe drops it: the keeper must never wait on vexmor-log.
    const KeeperRecord Record{Done, Status};
    (void)System().Write(Records, &Record, sizeof Record);
  }
}

/// vexmor-log is gone: SIGKILL until nothing is left beneath the keeper.
void EndRun(const KernelRoots &Kernel, pid_t Program) {
  const std::int64_t Start = ClockNanoseconds(Clock::Monotonic);
  for (;;) {
    SendToRun(Kernel, Program, SIGKILL);
    int Status = 0;
    pid_t Done = 0;
    while ((Done = System().WaitFor(-1, &Status, WNOHANG)) > 0) {
    }
    if (Done < 0 && errno == ECHILD)
      return;
    if (MillisecondsSince(Start) >= MostKillMilliseconds) {
      SayOnError("a process the run started still runs after SIGKILL");
      return;
    }
    PauseAStep();
  }
}

bool IsExecutableFile(const std::string &Path) {
  struct stat File {};
  return System().Stat(Path.c_str(), &File) == 0 && S_ISREG(File.st_mode) &&
         System().Access(Path.c_str(), X_OK) == 0;
}

} // namespace

void KeepRun(const KernelRoots &Kernel, pid_t Program, int Records, int Orders,
             int Wake) {
  while (!ReapAndTell(Records)) {
    pollfd Look[2] = {{Orders, POLLIN, 0}, {Wake, POLLIN, 0}};
    if (System().Poll(Look, 2, -1) <= 0)
      continue; // SIGCHLD's EINTR
    char Bytes[64];
    if (Look[1].revents != 0)
      while (System().Read(Wake, Bytes, sizeof Bytes) > 0) {
      }
    if (Look[0].revents == 0)
      continue;
    const ssize_t Count = System().Read(Orders, Bytes, sizeof Bytes);
    if (Count < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (Count <= 0) { // vexmor-log has ended, or closed it to end the run
      EndRun(Kernel, Program);
      return;
    }
    for (ssize_t At = 0; At < Count; ++At) {
      if (Bytes[At] == 'S') {
        // Twice: a process forked while the first walk read its parent.
        SendToRun(Kernel, Program, SIGSTOP);
        SendToRun(Kernel, Program, SIGSTOP);
      } else if (Bytes[At] == 'C') {
        SendToRun(Kernel, Program, SIGCONT);
      }
    }
  }
}

std::string DefaultProgram() {
  char Self[4096];
  // vexmor-log's own file, not a kernel figure: the machine's /proc always.
  const ssize_t Length = System().ReadLink("/proc/self/exe", Self, sizeof Self);
  if (Length > 0 && static_cast<std::size_t>(Length) < sizeof Self) {
    std::string Beside(Self, static_cast<std::size_t>(Length));
    Beside.erase(Beside.rfind('/') + 1).append("vexmor");
    if (IsExecutableFile(Beside)) // a folder is passed over, as by execvp
      return Beside;
  }
  return "vexmor";
}

std::string EndingText(int WaitStatus) {
  if (WIFEXITED(WaitStatus))
    return "vexmor exited with status " +
           std::to_string(WEXITSTATUS(WaitStatus));
  if (WIFSIGNALED(WaitStatus))
    return "vexmor was ended by " + SignalName(WTERMSIG(WaitStatus));
  return "vexmor ended (wait status " + std::to_string(WaitStatus) + ")";
}

ChildRun::~ChildRun() {
  if (Orders >= 0) {
    HoldRunOnSuspend(nullptr);
    HoldLine = -1;
    System().Close(Orders); // the keeper ends what is left of the run
  }
  int Status = 0;
  if (Keeper > 0 && Uninterrupted([&] {
                      return System().WaitFor(Keeper, &Status, 0);
                    }) == Keeper)
    Kept(Keeper, Status);
  if (Child > 0 && !WaitStatus) { // a keeper that died left it to us
    Signal(SIGKILL);
    Ended(0);
  }
  for (const int Descriptor : {Master, Records})
    if (Descriptor >= 0)
      System().Close(Descriptor);
}

Status ChildRun::OpenTerminal(int &Slave) {
  Master = System().OpenPseudoTerminal(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0)
    return ErrnoFailure("cannot open a pseudo-terminal", errno);
  char Name[128];
  if (System().GrantPseudoTerminal(Master) != 0 ||
      System().UnlockPseudoTerminal(Master) != 0)
    return ErrnoFailure("cannot open a pseudo-terminal", errno);
  const int NameError = System().PseudoTerminalName(Master, Name, sizeof Name);
  if (NameError != 0)
    return ErrnoFailure("cannot open a pseudo-terminal", NameError);
  Slave = System().Open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  termios Mode{};
  struct stat Device {};
  if (Slave < 0 || System().GetTerminal(Slave, &Mode) != 0 ||
      System().Fstat(Slave, &Device) != 0)
    return ErrnoFailure("cannot open a pseudo-terminal", errno);
  Terminal = Device.st_rdev;
  cfmakeraw(&Mode); // no byte translated: vexmor's line ends arrive as written
  if (System().SetTerminal(Slave, TCSANOW, &Mode) != 0)
    return ErrnoFailure("cannot set the pseudo-terminal's mode", errno);
  return Status::Ok();
}

void ChildRun::BecomeKeeper(int Slave, int Report, int RecordsEnd,
                            int OrdersEnd,
                            const std::vector<char *> &Arguments) {
  // A process of its own: a test's replaced calls are not its calls.
  System() = RealSystem();
  (void)System().SetProcessGroup(0, 0);
  (void)System().BecomeSubreaper();
  const pid_t Program = System().Fork();
  if (Program == 0)
    BecomeProgram(Slave, Report, Arguments);
  if (Program < 0) {
    const int Error = errno;
    (void)System().Write(Report, &Error, sizeof Error);
    System().ExitNow(127);
  }
  const KeeperRecord Started{Program, 0};
  (void)System().Write(RecordsEnd, &Started, sizeof Started);
  // Nothing of vexmor-log's held open: not the terminal, not its files.
  const int Null = System().Open("/dev/null", O_RDWR, 0);
  if (Null >= 0) {
    System().Duplicate(Null, 0);
    System().Duplicate(Null, 1);
  }
  // The terminal first, whatever comes after: held here, it would never
  // read its end.
  for (const int Descriptor : {Slave, Master, Report})
    System().Close(Descriptor);
  const auto Low = static_cast<unsigned>(std::min(RecordsEnd, OrdersEnd));
  const auto High = static_cast<unsigned>(std::max(RecordsEnd, OrdersEnd));
  if (Low > 3)
    System().CloseRange(3, Low - 1);
  if (High > Low + 1)
    System().CloseRange(Low + 1, High - 1);
  if (System().CloseRange(High + 1, ~0U) != 0) // a kernel before 5.9
    for (unsigned Descriptor = 3; Descriptor < 1024; ++Descriptor)
      if (Descriptor != Low && Descriptor != High)
        System().Close(static_cast<int>(Descriptor));
  struct sigaction Ignore = {};
  Ignore.sa_handler = SIG_IGN;
  for (const int Ignored : KeeperIgnores)
    System().Sigaction(Ignored, &Ignore, nullptr);
  int Wake[2] = {-1, -1};
  if (System().Pipe(Wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    WakeLine = Wake[1];
    struct sigaction Ended = {};
    Ended.sa_handler = OnChildEnded;
    Ended.sa_flags = SA_NOCLDSTOP;
    System().Sigaction(SIGCHLD, &Ended, nullptr);
  }
  sigset_t None;
  sigemptyset(&None);
  System().SignalMask(SIG_SETMASK, &None, nullptr);
  KeepRun(Roots, Program, RecordsEnd, OrdersEnd, Wake[0]);
  System().ExitNow(0);
  __builtin_unreachable(); // only a test's ExitNow returns
}

void ChildRun::BecomeProgram(int Slave, int Report,
                             const std::vector<char *> &Arguments) {
  struct sigaction Default = {};
  Default.sa_handler = SIG_DFL;
  for (const int Handled : HandledSignals)
    System().Sigaction(Handled, &Default, nullptr);
  sigset_t None;
  sigemptyset(&None);
  System().SignalMask(SIG_SETMASK, &None, nullptr);
  // No controlling terminal: the first process's end hangs nothing up.
  if (System().SetSession() == 0 && System().Duplicate(Slave, 0) == 0 &&
      System().Duplicate(Slave, 1) == 1 && System().Duplicate(Slave, 2) == 2)
    System().Execute(Arguments[0], Arguments.data());
  const int Error = errno;
  (void)System().Write(Report, &Error, sizeof Error); // read by Start
  System().ExitNow(127);
  __builtin_unreachable(); // only a test's ExitNow returns
}

Status ChildRun::Start(const std::vector<std::string> &Command) {
  const std::string Cannot = "cannot run " + EscapedText(Command.front());
  int Slave = -1;
  Status Opened = OpenTerminal(Slave);
  int Report[2] = {-1, -1}, Record[2] = {-1, -1}, Order[2] = {-1, -1};
  if (Opened.IsOk() && (System().Pipe(Report, O_CLOEXEC) != 0 ||
                        System().Pipe(Record, O_CLOEXEC | O_NONBLOCK) != 0 ||
                        System().SocketPair(Order) != 0))
    Opened = ErrnoFailure(Cannot, errno);
  std::vector<std::string> Copies(Command);
  std::vector<char *> Arguments;
  Arguments.reserve(Copies.size() + 1);
  for (std::string &Argument : Copies)
    Arguments.push_back(Argument.data());
  Arguments.push_back(nullptr);
  if (Opened.IsOk()) {
    // A keeper that dies hands the run to vexmor-log; an old kernel
    // without subreapers leaves the process group to signal.
    (void)System().BecomeSubreaper();
    Keeper = System().Fork();
    if (Keeper == 0)
      BecomeKeeper(Slave, Report[1], Record[1], Order[1], Arguments);
    if (Keeper < 0)
      Opened = ErrnoFailure(Cannot, errno);
  }
  for (const int Descriptor : {Slave, Report[1], Record[1], Order[1]})
    if (Descriptor >= 0)
      System().Close(Descriptor);
  Records = Record[0];
  Orders = Order[0];
  if (Report[0] < 0)
    return Opened;
  // Its end comes once the program is executed, or failed to be; the
  // keeper told the program's number before.
  int Error = 0;
  const ssize_t Count = Uninterrupted(
      [&] { return System().Read(Report[0], &Error, sizeof Error); });
  System().Close(Report[0]);
  KeeperRecord Started{-1, 0};
  if (Opened.IsOk() && System().Read(Records, &Started, sizeof Started) ==
                           static_cast<ssize_t>(sizeof Started))
    Child = Started.Process;
  Open = Opened.IsOk();
  if (Opened.IsOk() && Count == sizeof Error) {
    if (Child > 0)
      Ended(0);
    Child = -1;
    return ErrnoFailure(Cannot, Error);
  }
  if (Opened.IsOk() && Child <= 0)
    return ErrnoFailure(Cannot, ECHILD); // the keeper ended at once
  HoldLine = Orders;
  HoldRunOnSuspend(HoldRun);
  return Opened;
}

Writer ChildRun::FindWriter() {
  Writer Found = log::FindWriter(Roots, System().ProcessId(), Terminal);
  WriterProcess = Found.Process;
  return Found;
}

std::optional<std::vector<ProcessNode>> ChildRun::RunProcesses() {
  auto Found = Descendants(Roots, System().ProcessId());
  if (Found)
    std::erase_if(*Found, [&](const ProcessNode &Node) {
      return Node.Process == Keeper;
    });
  return Found;
}

bool ChildRun::RunLeft() {
  const auto Left = RunProcesses();
  return Left ? !Left->empty() : !NoChildLeft();
}

void ChildRun::Signal(int Signal) {
  if (Child <= 0)
    return;
  Signalled = true;
  // Once the program is reaped, its group lives on in its children only:
  // none left, the group's number may be another's.
  if (!WaitStatus || RunLeft())
    System().Kill(-Child, Signal);
  for (const ProcessNode &Node :
       RunProcesses().value_or(std::vector<ProcessNode>{}))
    System().Kill(Node.Process, Signal);
}

void ChildRun::TakeRecords() {
  KeeperRecord Got{};
  while (Records >= 0) {
    const ssize_t Count =
        Uninterrupted([&] { return System().Read(Records, &Got, sizeof Got); });
    if (Count != static_cast<ssize_t>(sizeof Got))
      return; // none yet, or the keeper is gone
    Kept(Got.Process, Got.Status);
  }
}

std::optional<int> ChildRun::Ended(int Options) {
  TakeRecords();
  while (Options == 0 && !WaitStatus && !NoChildLeft()) {
    pollfd Look{Records, POLLIN, 0};
    System().Poll(&Look, Records >= 0 ? 1 : 0, ReapStepMilliseconds);
  }
  return WaitStatus;
}

void ChildRun::Kept(pid_t Process, int Status) {
  if (Process == Keeper)
    Keeper = -1;
  if (Process == Child) {
    WaitStatus = Status;
    WaitStatusOwn = !Signalled;
  }
  if (Process == WriterProcess) {
    WriterStatus = Status;
    WriterStatusOwn = !Signalled;
  }
}

bool ChildRun::NoChildLeft() {
  TakeRecords();
  for (;;) {
    int Status = 0;
    const pid_t Done =
        Uninterrupted([&] { return System().WaitFor(-1, &Status, WNOHANG); });
    if (Done <= 0) {
      if (!(Done < 0 && errno == ECHILD))
        return false;
      TakeRecords(); // the keeper's last, written before it exited
      return true;
    }
    Kept(Done, Status);
  }
}

bool ChildRun::Drained(int Milliseconds) {
  pollfd Look{Master, POLLIN, 0};
  if (!Open || System().Poll(&Look, 1, Milliseconds) <= 0)
    return false;
  char Piece[4096];
  const ssize_t Count = System().Read(Master, Piece, sizeof Piece);
  if (Count > 0)
    Drain(DrainContext, Piece, static_cast<std::size_t>(Count));
  Open = Count > 0 || (Count < 0 && errno == EINTR);
  return true;
}

template <typename Condition>
void ChildRun::WaitUntil(int GraceMilliseconds, int StopsBefore,
                         Condition Done) {
  const std::int64_t Start = ClockNanoseconds(Clock::Monotonic);
  while (MillisecondsSince(Start) < GraceMilliseconds) {
    if (Stops() > StopsBefore || Stops() > 1)
      return; // asked again: no grace left
    if (Drained(ReapStepMilliseconds))
      continue;
    if (Done() && !Open)
      return;
    if (!Open)
      PauseAStep();
  }
}

void ChildRun::KillAll() {
  const std::int64_t Start = ClockNanoseconds(Clock::Monotonic);
  while (!NoChildLeft()) {
    if (MillisecondsSince(Start) >= MostKillMilliseconds) {
      SayOnError("a process the run started still runs after SIGKILL");
      return;
    }
    Signal(SIGKILL);
    if (!Drained(ReapStepMilliseconds))
      PauseAStep();
  }
}

ProgramEnd ChildRun::Reap(int Stop, int GraceMilliseconds,
                          void (*Keep)(void *, const char *, std::size_t),
                          void *Context) {
  Drain = Keep;
  DrainContext = Context;
  const int StopsBefore = Stops();
  // What ended before any signal of the run's end ended by itself: a crash
  // while another process held the terminal open is vexmor's failure.
  NoChildLeft();
  if (Stop == 0) {
    // The writer's own status too, when it is vexmor-log's to reap: a
    // signal to what is left must not find it ended but not yet reaped.
    WaitUntil(GraceMilliseconds, StopsBefore, [&] {
      NoChildLeft();
      return WaitStatus.has_value() &&
             (WriterProcess <= 0 || WriterStatus.has_value() ||
              System().Kill(WriterProcess, 0) != 0);
    });
    const auto Left = RunProcesses();
    if (!Ended(WNOHANG) || !Left || !Left->empty())
      Stop = SIGTERM; // what the program left running
  }
  if (Stop != 0) {
    Signal(Stop);
    WaitUntil(GraceMilliseconds, StopsBefore, [&] { return NoChildLeft(); });
  }
  KillAll();
  const bool OfWriter = WriterStatus.has_value();
  const std::optional<int> Status = OfWriter ? WriterStatus : WaitStatus;
  if (!Status)
    return {"vexmor could not be waited for", false};
  const bool Own = OfWriter ? WriterStatusOwn : WaitStatusOwn;
  return {EndingText(*Status), Own && *Status != 0};
}

} // namespace vexmor::log
