//===- log/run/posix/child_run.cpp - vexmor started on a pseudo-terminal --===//

#include "log/run/posix/child_run.h"

#include "log/system/log_system.h"
#include "log/system/posix/system_calls.h"
#include "log/system/stop_signal.h"
#include "log/text/escaped_text.h"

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
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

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

bool IsExecutableFile(const std::string &Path) {
  struct stat File {};
  return System().Stat(Path.c_str(), &File) == 0 && S_ISREG(File.st_mode) &&
         System().Access(Path.c_str(), X_OK) == 0;
}

} // namespace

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
  if (Child > 0 && !WaitStatus) {
    Signal(SIGKILL);
    Ended(0);
  }
  if (Master >= 0)
    System().Close(Master);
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
  int Report[2] = {-1, -1};
  if (Opened.IsOk() && System().Pipe(Report, O_CLOEXEC) != 0)
    Opened = ErrnoFailure(Cannot, errno);
  std::vector<std::string> Copies(Command);
  std::vector<char *> Arguments;
  Arguments.reserve(Copies.size() + 1);
  for (std::string &Argument : Copies)
    Arguments.push_back(Argument.data());
  Arguments.push_back(nullptr);
  if (Opened.IsOk()) {
    // Orphans beneath become vexmor-log's, to be ended with the run; an
    // old kernel without it leaves the process group to signal.
    (void)System().BecomeSubreaper();
    Child = System().Fork();
    if (Child == 0)
      BecomeProgram(Slave, Report[1], Arguments);
    if (Child < 0)
      Opened = ErrnoFailure(Cannot, errno);
  }
  for (const int Descriptor : {Slave, Report[1]})
    if (Descriptor >= 0)
      System().Close(Descriptor);
  if (Report[0] < 0)
    return Opened;
  int Error = 0;
  const ssize_t Count = Uninterrupted(
      [&] { return System().Read(Report[0], &Error, sizeof Error); });
  System().Close(Report[0]);
  Open = Opened.IsOk();
  if (Opened.IsOk() && Count == sizeof Error) {
    Ended(0);
    Child = -1;
    return ErrnoFailure(Cannot, Error);
  }
  return Opened;
}

Writer ChildRun::FindWriter() {
  Writer Found = log::FindWriter(Roots, System().ProcessId(), Terminal);
  WriterProcess = Found.Process;
  return Found;
}

void ChildRun::Signal(int Signal) {
  if (Child <= 0)
    return;
  Signalled = true;
  // Once the program is reaped, its group lives on in its children only:
  // none left, the group's number may be another's.
  if (!WaitStatus || !NoChildLeft())
    System().Kill(-Child, Signal);
  for (const ProcessNode &Node : Descendants(Roots, System().ProcessId())
                                     .value_or(std::vector<ProcessNode>{}))
    System().Kill(Node.Process, Signal);
}

std::optional<int> ChildRun::Ended(int Options) {
  if (WaitStatus)
    return WaitStatus;
  int Status = 0;
  const pid_t Done =
      Uninterrupted([&] { return System().WaitFor(Child, &Status, Options); });
  if (Done == Child)
    Kept(Child, Status);
  return WaitStatus;
}

void ChildRun::Kept(pid_t Process, int Status) {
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
  for (;;) {
    int Status = 0;
    const pid_t Done =
        Uninterrupted([&] { return System().WaitFor(-1, &Status, WNOHANG); });
    if (Done <= 0)
      return Done < 0 && errno == ECHILD;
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
    const auto Left = Descendants(Roots, System().ProcessId());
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
