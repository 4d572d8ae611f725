//===- log/system/posix/system_calls.h - The calls of POSIX -----*- C++ -*-===//
//
// vexmor-log's calls of the operating system (Linux), in one table that
// tests can override entry by entry, as SQLite's OS layer does: a test makes
// a write fail after N calls, a clock run at a set pace, or standard input
// deliver given pieces, without touching the program's code. Nothing else in
// log/ calls the system; vexmor's layers are not changed for it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_POSIX_SYSTEM_CALLS_H
#define VEXMOR_LOG_SYSTEM_POSIX_SYSTEM_CALLS_H

#include "log/system/log_system.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

struct perf_event_attr;
struct winsize;

namespace vexmor::log {

struct SystemCalls {
  ssize_t (*Read)(int Descriptor, void *Buffer, std::size_t Size);
  ssize_t (*Write)(int Descriptor, const void *Data, std::size_t Size);
  /// open(2) with its mode always given.
  int (*Open)(const char *Path, int Flags, mode_t Mode);
  int (*Close)(int Descriptor);
  int (*Fstat)(int Descriptor, struct stat *Out);
  int (*Lstat)(const char *Path, struct stat *Out);
  int (*Stat)(const char *Path, struct stat *Out);
  /// access(2) with the effective ids (faccessat's AT_EACCESS).
  int (*Access)(const char *Path, int Mode);
  int (*Rename)(const char *From, const char *To);
  int (*Unlink)(const char *Path);
  /// flock(2): a new file's writer holds LOCK_EX on it while it lives.
  int (*Flock)(int Descriptor, int Operation);
  /// opendir(3), readdir(3) and closedir(3): the names beside a target.
  DIR *(*OpenFolder)(const char *Path);
  dirent *(*ReadFolder)(DIR *Folder);
  int (*CloseFolder)(DIR *Folder);
  uid_t (*EffectiveUserId)(); ///< geteuid(2)
  int (*Fchmod)(int Descriptor, mode_t Mode);
  /// fsync(2): the file's data on the disk.
  int (*Fsync)(int Descriptor);
  int (*Ftruncate)(int Descriptor, off_t Length);
  off_t (*Lseek)(int Descriptor, off_t Offset, int Whence);
  int (*Fcntl)(int Descriptor, int Command, int Argument);
  mode_t (*Umask)(mode_t Mask);
  int (*Isatty)(int Descriptor);
  /// ioctl(2) TIOCGWINSZ: the terminal's size, for the live line.
  int (*WindowSize)(int Descriptor, winsize *Out);
  int (*ClockGettime)(clockid_t Clock, timespec *Out);
  /// nanosleep(2): a signal may end it early (EINTR).
  int (*Nanosleep)(const timespec *Wait, timespec *Left);
  /// The time-stamp counter, read as vexmor's timer reads it.
  std::int64_t (*ReadCounter)();
  int (*Sigaction)(int Signal, const struct sigaction *Action,
                   struct sigaction *Old);
  /// getrandom(2), for names no other user can guess.
  ssize_t (*GetRandom)(void *Buffer, std::size_t Size, unsigned Flags);
  int (*SignalMask)(int How, const sigset_t *Set, sigset_t *Old);
  /// sigtimedwait(2).
  int (*TakeSignal)(const sigset_t *Set, siginfo_t *Info, const timespec *Wait);
  /// _exit(2): ends the process at once.
  void (*ExitNow)(int Status);

  // Running vexmor on a pseudo-terminal (--run).
  int (*Poll)(pollfd *Descriptors, nfds_t Count, int TimeoutMilliseconds);
  int (*Pipe)(int Ends[2], int Flags);     ///< pipe2(2)
  int (*OpenPseudoTerminal)(int Flags);    ///< posix_openpt(3)
  int (*GrantPseudoTerminal)(int Master);  ///< grantpt(3)
  int (*UnlockPseudoTerminal)(int Master); ///< unlockpt(3)
  int (*PseudoTerminalName)(int Master, char *Name, std::size_t Size);
  int (*GetTerminal)(int Descriptor, termios *Out);
  int (*SetTerminal)(int Descriptor, int When, const termios *Mode);
  pid_t (*Fork)();
  int (*Execute)(const char *Program, char *const Arguments[]); ///< execvp
  int (*SetSession)(); ///< setsid(2); 0 or -1
  int (*Control)(int Descriptor, unsigned long Request, void *Argument);
  int (*Duplicate)(int From, int To); ///< dup2(2)
  int (*Kill)(pid_t Process, int Signal);
  pid_t (*WaitFor)(pid_t Process, int *Status, int Options); ///< waitpid
  ssize_t (*ReadLink)(const char *Path, char *Buffer, std::size_t Size);
  pid_t (*ProcessId)(); ///< getpid(2)
  /// prctl(2)'s PR_SET_CHILD_SUBREAPER: orphans beneath become children.
  int (*BecomeSubreaper)();
  int (*SetProcessGroup)(pid_t Process, pid_t Group); ///< setpgid(2)
  /// close_range(2): closes every descriptor from First to Last.
  int (*CloseRange)(unsigned First, unsigned Last);
  /// socketpair(2): a local stream, both ends closed on exec.
  int (*SocketPair)(int Ends[2]);
  /// send(2) that neither waits nor raises SIGPIPE when the other end is
  /// gone: safe in a signal handler whatever the peer's state.
  ssize_t (*SendQuietly)(int Socket, const void *Data, std::size_t Size);

  // Accounting for each pass.
  /// clock_getcpuclockid(3): its error number, 0 when Out holds the clock.
  int (*ProcessClock)(pid_t Process, clockid_t *Out);
  /// perf_event_open(2).
  int (*OpenPerfEvent)(perf_event_attr *Attributes, pid_t Process, int Cpu,
                       int Group, unsigned long Flags);
  /// sysconf(3): the clock ticks of /proc/stat's times (_SC_CLK_TCK).
  long (*SystemConfig)(int Name);
  /// sched_getaffinity(2): the CPUs a process may run on.
  int (*GetAffinity)(pid_t Process, std::size_t Size, cpu_set_t *Out);

  // Naming the machine in the chart.
  /// gethostname(2).
  int (*HostName)(char *Name, std::size_t Size);
  /// __get_cpuid: the four registers (eax, ebx, ecx, edx) of Leaf into
  /// Out; 0 where the processor has no such leaf.
  int (*Cpuid)(unsigned Leaf, unsigned Out[4]);
};

/// Time in nanoseconds.
inline std::int64_t NanosecondsOf(const timespec &Time) {
  return static_cast<std::int64_t>(Time.tv_sec) * NanosecondsPerSecond +
         Time.tv_nsec;
}

/// What Call returns once it is not a failure for EINTR: a call a signal
/// cut short is made again.
template <typename CallFunction> auto Uninterrupted(CallFunction Call) {
  for (;;) {
    const auto Result = Call();
    if (!(Result < 0 && errno == EINTR))
      return Result;
  }
}

/// "SIGTERM", or "signal 64" for one with no name.
std::string SignalName(int Signal);

/// The table in use: the system's own calls unless a test replaced some.
SystemCalls &System();

/// The system's own calls, for a test to restore or to call through.
const SystemCalls &RealSystem();

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_POSIX_SYSTEM_CALLS_H
