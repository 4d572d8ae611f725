//===- log/system/posix/log_system.cpp - The system calls of vexmor-log ---===//

#include "log/system/posix/system_calls.h"

#include "log/system/stop_signal.h"
#include "log/text/log_status.h"

#include "time_stamp_counter.h"

#include <cerrno>
#include <cpuid.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexmor::log {
namespace {

// Gives open's variadic signature a fixed three-argument form the table can hold.
int OpenFile(const char *Path, int Flags, mode_t Mode) {
  return open(Path, Flags, Mode);
}
int AccessAsEffective(const char *Path, int Mode) {
  // AT_EACCESS checks with the effective user and group ids rather than the real ones, so that the
  // check matches what the process itself may open.
  return faccessat(AT_FDCWD, Path, Mode, AT_EACCESS);
}
int FileControl(int Descriptor, int Command, int Argument) {
  return fcntl(Descriptor, Command, Argument);
}
int WindowSizeOf(int Descriptor, winsize *Out) {
  return ioctl(Descriptor, TIOCGWINSZ, Out);
}
std::int64_t CounterNow() { return ReadTimeStampCounter(); }
int PipeOf(int Ends[2], int Flags) { return pipe2(Ends, Flags); }
int PseudoTerminalNameOf(int Master, char *Name, std::size_t Size) {
  return ptsname_r(Master, Name, Size);
}
int Execute(const char *Program, char *const Arguments[]) {
  return execvp(Program, Arguments);
}
// setsid returns the new session's id; the table wants 0 or -1.
int NewSession() { return setsid() < 0 ? -1 : 0; }
int ControlOf(int Descriptor, unsigned long Request, void *Argument) {
  return ioctl(Descriptor, Request, Argument);
}
// Makes orphaned descendants of this process be reparented to it, so that it can wait for them.
int BecomeSubreaperOf() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
int CloseRangeOf(unsigned First, unsigned Last) {
  return close_range(First, Last, 0);
}
int SocketPairOf(int Ends[2]) {
  // Both ends are close-on-exec, so programs started later do not inherit them.
  return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends);
}
ssize_t SendQuietlyOf(int Socket, const void *Data, std::size_t Size) {
  // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT
  // makes a full socket fail with EAGAIN rather than block.
  return send(Socket, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
}
int OpenPerfEventOf(perf_event_attr *Attributes, pid_t Process, int Cpu,
                    int Group, unsigned long Flags) {
  // glibc has no wrapper for it.
  return static_cast<int>(
      syscall(SYS_perf_event_open, Attributes, Process, Cpu, Group, Flags));
}
int CpuidOf(unsigned Leaf, unsigned Out[4]) {
  // __get_cpuid returns 0 when Leaf is above the highest leaf the processor reports, and then
  // leaves Out unset.
  return __get_cpuid(Leaf, &Out[0], &Out[1], &Out[2], &Out[3]);
}

// Filled by name, in the fields' order: entries out of order do not
// compile, and one given to the wrong field of its type shows.
constexpr SystemCalls Real = {
    .Read = read,
    .Write = write,
    .Open = OpenFile,
    .Close = close,
    .Fstat = fstat,
    .Lstat = lstat,
    .Stat = stat,
    .Access = AccessAsEffective,
    .Rename = rename,
    .Unlink = unlink,
    .Flock = flock,
    .OpenFolder = opendir,
    .ReadFolder = readdir,
    .CloseFolder = closedir,
    .EffectiveUserId = geteuid,
    .Fchmod = fchmod,
    .Fsync = fsync,
    .Ftruncate = ftruncate,
    .Lseek = lseek,
    .Fcntl = FileControl,
    .Umask = umask,
    .Isatty = isatty,
    .WindowSize = WindowSizeOf,
    .ClockGettime = clock_gettime,
    .Nanosleep = nanosleep,
    .ReadCounter = CounterNow,
    .Sigaction = sigaction,
    .GetRandom = getrandom,
    .SignalMask = pthread_sigmask,
    .TakeSignal = sigtimedwait,
    .ExitNow = _exit,
    .Poll = poll,
    .Pipe = PipeOf,
    .OpenPseudoTerminal = posix_openpt,
    .GrantPseudoTerminal = grantpt,
    .UnlockPseudoTerminal = unlockpt,
    .PseudoTerminalName = PseudoTerminalNameOf,
    .GetTerminal = tcgetattr,
    .SetTerminal = tcsetattr,
    .Fork = fork,
    .Execute = Execute,
    .SetSession = NewSession,
    .Control = ControlOf,
    .Duplicate = dup2,
    .Kill = kill,
    .WaitFor = waitpid,
    .ReadLink = readlink,
    .ProcessId = getpid,
    .BecomeSubreaper = BecomeSubreaperOf,
    .SetProcessGroup = setpgid,
    .CloseRange = CloseRangeOf,
    .SocketPair = SocketPairOf,
    .SendQuietly = SendQuietlyOf,
    .ProcessClock = clock_getcpuclockid,
    .OpenPerfEvent = OpenPerfEventOf,
    .SystemConfig = sysconf,
    .GetAffinity = sched_getaffinity,
    .HostName = gethostname,
    .Cpuid = CpuidOf,
};

// The table in use: a constant copy of Real, made without running code.
SystemCalls InUse = Real;

} // namespace

// A mutable reference: an entry replaced in it takes effect for every later call through System,
// while RealSystem keeps the original functions.
SystemCalls &System() { return InUse; }

const SystemCalls &RealSystem() { return Real; }

std::int64_t ClockNanoseconds(Clock Which) {
  // Indexed by the Clock's value, so this array must follow the enumerators' order.
  constexpr clockid_t Clocks[] = {CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW,
                                  CLOCK_REALTIME};
  timespec Now{};
  System().ClockGettime(Clocks[static_cast<int>(Which)], &Now);
  return NanosecondsOf(Now);
}

std::string_view RawClockName() { return "CLOCK_MONOTONIC_RAW"; }

std::string_view PinCommand() { return "taskset -c N"; }

std::int64_t CounterNow() { return System().ReadCounter(); }

void SleepUnlessStopped(std::int64_t Nanoseconds) {
  // Example: 1,500,000,000 ns is {1 s, 500,000,000 ns}. nanosleep writes what is left into Left,
  // so a signal cuts the wait short only when a stop was asked; any other error ends it.
  timespec Left{Nanoseconds / NanosecondsPerSecond,
                Nanoseconds % NanosecondsPerSecond};
  while (System().Nanosleep(&Left, &Left) != 0 && errno == EINTR &&
         !StopAsked()) {
  }
}

std::string HostName() {
  // A name of the longest length is not terminated (HOST_NAME_MAX is 64).
  char Name[65] = {};
  // Only 64 bytes are offered, so the last of the 65 stays zero and the name is terminated; a
  // failure gives an empty name.
  return System().HostName(Name, sizeof Name - 1) == 0 ? Name : "";
}

bool Cpuid(unsigned Leaf, unsigned Out[4]) {
  return System().Cpuid(Leaf, Out) != 0;
}

namespace {

WriteResult WriteUntilDone(int Descriptor, const void *Data, std::size_t Size) {
  WriteResult Out;
  const auto *Bytes = static_cast<const char *>(Data);
  while (Out.Written < Size) {
    const ssize_t Count = Uninterrupted([&] {
      return System().Write(Descriptor, Bytes + Out.Written,
                            Size - Out.Written);
    });
    if (Count > 0) {
      Out.Written += static_cast<std::size_t>(Count);
    } else {
      // A write that returns 0 makes no progress, so it ends the loop with EIO rather than looping
      // forever; Written keeps what went out, which Append uses to cut the file back.
      Out.Error = Count < 0 ? errno : EIO; // a write of 0 bytes: no progress
      break;
    }
  }
  return Out;
}

} // namespace

WriteResult WriteAll(int Descriptor, const void *Data, std::size_t Size) {
  sigset_t BrokenPipe;
  sigemptyset(&BrokenPipe);
  sigaddset(&BrokenPipe, SIGPIPE);
  sigset_t Previous;
  // SIGPIPE is blocked so that a write to a pipe with no reader fails with EPIPE rather than
  // ending the process.
  System().SignalMask(SIG_BLOCK, &BrokenPipe, &Previous);
  const WriteResult Out = WriteUntilDone(Descriptor, Data, Size);
  // The write raised a SIGPIPE that is now pending on this thread; taking it with a zero timeout
  // keeps it from being delivered when the old mask is restored.
  if (Out.Error == EPIPE) {
    const timespec NoWait{};
    Uninterrupted(
        [&] { return System().TakeSignal(&BrokenPipe, nullptr, &NoWait); });
  }
  System().SignalMask(SIG_SETMASK, &Previous, nullptr);
  return Out;
}

std::string ErrnoText(int Errno) { return std::strerror(Errno); }

} // namespace vexmor::log
