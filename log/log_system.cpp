//===- log/log_system.cpp - Every call vexmor-log makes of the system -----===//

#include "log/log_system.h"

#include "log/log_status.h"

#include "time_stamp_counter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexmor::log {
namespace {

// Wrappers give the table a plain function of fixed arguments where the library call is variadic
// (open, fcntl, ioctl) or needs a fixed extra argument.
int OpenFile(const char *Path, int Flags, mode_t Mode) {
  return open(Path, Flags, Mode);
}
int AccessAsEffective(const char *Path, int Mode) {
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
// setsid returns the new session's ID; only failure matters here, so the result is folded to 0 or
// -1.
int NewSession() { return setsid() < 0 ? -1 : 0; }
int ControlOf(int Descriptor, unsigned long Request, void *Argument) {
  return ioctl(Descriptor, Request, Argument);
}
// Orphaned descendants are re-parented to this process instead of init, so this process can still
// wait for them.
int BecomeSubreaperOf() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
int OpenPerfEventOf(perf_event_attr *Attributes, pid_t Process, int Cpu,
                    int Group, unsigned long Flags) {
  // glibc has no wrapper for it.
  return static_cast<int>(
      syscall(SYS_perf_event_open, Attributes, Process, Cpu, Group, Flags));
}

// Aggregate initialization fills SystemCalls by position, so these entries must stay in the order
// of its members.
constexpr SystemCalls Real = {
    read,
    write,
    OpenFile,
    close,
    fstat,
    lstat,
    stat,
    AccessAsEffective,
    rename,
    unlink,
    fchmod,
    fsync,
    ftruncate,
    lseek,
    FileControl,
    umask,
    isatty,
    WindowSizeOf,
    clock_gettime,
    nanosleep,
    CounterNow,
    sigaction,
    getrandom,
    pthread_sigmask,
    sigtimedwait,
    _exit,
    poll,
    PipeOf,
    posix_openpt,
    grantpt,
    unlockpt,
    PseudoTerminalNameOf,
    tcgetattr,
    tcsetattr,
    fork,
    Execute,
    NewSession,
    ControlOf,
    dup2,
    kill,
    waitpid,
    readlink,
    getpid,
    BecomeSubreaperOf,
    clock_getcpuclockid,
    OpenPerfEventOf,
    sysconf,
    sched_getaffinity,
    gethostname,
};

// The table in use: a constant copy of Real, made without running code.
SystemCalls InUse = Real;

} // namespace

// Returned by reference, so an entry replaced through it takes effect for every later call, while
// RealSystem still gives the originals.
SystemCalls &System() { return InUse; }

std::int64_t ClockNanoseconds(clockid_t Clock) {
  timespec Now{};
  System().ClockGettime(Clock, &Now);
  return NanosecondsOf(Now);
}
const SystemCalls &RealSystem() { return Real; }

namespace {

// write may take fewer bytes than asked, so the loop goes on until all are written. EINTR retries,
// and a return of 0 becomes EIO so the loop cannot spin. With 100 bytes and a failure after 60,
// Written is 60 and Error holds the errno.
WriteResult WriteUntilDone(int Descriptor, const void *Data, std::size_t Size) {
  WriteResult Out;
  const auto *Bytes = static_cast<const char *>(Data);
  while (Out.Written < Size) {
    const ssize_t Count =
        System().Write(Descriptor, Bytes + Out.Written, Size - Out.Written);
    if (Count > 0) {
      Out.Written += static_cast<std::size_t>(Count);
    } else if (Count < 0 && errno == EINTR) {
      continue;
    } else {
      Out.Error = Count < 0 ? errno : EIO; // a write of 0 bytes: no progress
      break;
    }
  }
  return Out;
}

} // namespace

// SIGPIPE is blocked during the writes, so a closed reader yields EPIPE instead of ending the
// process. The SIGPIPE left pending is then taken with a zero timeout, since restoring the old
// mask would otherwise deliver it.
WriteResult WriteAll(int Descriptor, const void *Data, std::size_t Size) {
  sigset_t BrokenPipe;
  sigemptyset(&BrokenPipe);
  sigaddset(&BrokenPipe, SIGPIPE);
  sigset_t Previous;
  System().SignalMask(SIG_BLOCK, &BrokenPipe, &Previous);
  const WriteResult Out = WriteUntilDone(Descriptor, Data, Size);
  if (Out.Error == EPIPE) {
    const timespec NoWait{};
    Uninterrupted(
        [&] { return System().TakeSignal(&BrokenPipe, nullptr, &NoWait); });
  }
  System().SignalMask(SIG_SETMASK, &Previous, nullptr);
  return Out;
}

Status ErrnoFailure(std::string_view Doing, int Errno) {
  return Status::Failed(std::string(Doing) + ": " + std::strerror(Errno));
}

} // namespace vexmor::log
