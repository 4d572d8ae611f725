//===- tests/support/machine_probes.cpp - What this machine offers --------===//

#include "machine_probes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <x86intrin.h>

// The environment handed on to each spawned program.
extern char **environ;

namespace vexmor::test {
namespace {

/// How a child that should have exited with 0 ended instead.
std::string HowItEnded(int Status) {
  // waitpid here is called without WUNTRACED, so a status is either a death by signal or an exit.
  if (WIFSIGNALED(Status))
    return std::string("signal ") + strsignal(WTERMSIG(Status));
  return "exit status " + std::to_string(WEXITSTATUS(Status));
}

Missing ProbeThirtyTwoBitPrograms() {
  constexpr const char *What = "this kernel runs no 32-bit programs";
  // A writable copy, since posix_spawn takes its arguments as char pointers.
  char Program[] = VEXMOR_I386_EXIT_PROGRAM;
  char *const Argv[] = {Program, nullptr};
  pid_t Pid = 0;
  // glibc's posix_spawn reports the failed exec itself (ENOEXEC here).
  if (const int Error =
          posix_spawn(&Pid, Program, nullptr, nullptr, Argv, environ))
    return std::string(What) + " (" + std::strerror(Error) + ")";
  int Status = 0;
  waitpid(Pid, &Status, 0);
  // Any other end, a nonzero status or a signal, counts as not running to their end.
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
    return std::nullopt;
  return std::string(What) + " to their end (" + HowItEnded(Status) + ")";
}

/// The child's exit codes, other than by the fault the probe hopes for.
constexpr int CounterReadRan = 0;
// The parent tells these from the hoped-for SIGSEGV by WIFEXITED; with BarRefused, errno also
// comes through the pipe.
constexpr int BarRefused = 1;

Missing ProbeCounterBar() {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0)
    return std::string("no pipe for the counter probe: ") +
           std::strerror(errno);
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    // Handlers are inherited through fork; the default action makes the fault end the child with
    // SIGSEGV.
    signal(SIGSEGV, SIG_DFL);
    const rlimit NoCore{0, 0}; // the fault it hopes for leaves no core file
    setrlimit(RLIMIT_CORE, &NoCore);
    if (prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0) != 0) {
      const int Error = errno;
      [[maybe_unused]] auto Written = write(Pipe[1], &Error, sizeof Error);
      _exit(BarRefused);
    }
    // volatile keeps the read from being dropped, so RDTSC really runs after the bar.
    [[maybe_unused]] volatile unsigned long long Ticks = __rdtsc();
    _exit(CounterReadRan);
  }
  // Closing the parent's write end lets read below see end of file when the child exits without
  // writing, instead of blocking.
  close(Pipe[1]);
  if (Pid < 0) {
    close(Pipe[0]);
    return std::string("no child for the counter probe: ") +
           std::strerror(errno);
  }
  int Error = 0;
  // Read before waitpid: it returns once the child writes errno or exits.
  const bool ErrorSent = read(Pipe[0], &Error, sizeof Error) == sizeof Error;
  close(Pipe[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGSEGV)
    return std::nullopt;
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == BarRefused && ErrorSent)
    return std::string("this kernel cannot bar the time-stamp counter "
                       "(prctl(PR_SET_TSC, PR_TSC_SIGSEGV): ") +
           std::strerror(Error) + ")";
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == CounterReadRan)
    return "this kernel does not bar the time-stamp counter (RDTSC ran "
           "after prctl(PR_SET_TSC, PR_TSC_SIGSEGV) returned 0)";
  return "the counter probe ended unexpectedly (" + HowItEnded(Status) + ")";
}

Missing ProbePseudoTerminals() {
  // O_NOCTTY keeps the pair from becoming the test program's controlling terminal.
  const int Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0)
    return std::string(
               "this system gives no pseudo-terminals (posix_openpt: ") +
           std::strerror(errno) + ")";
  Missing Result;
  const char *SlaveName = nullptr;
  // grantpt, unlockpt and ptsname must succeed in turn before the slave can be opened; opening it
  // shows the pair works.
  if (grantpt(Master) != 0 || unlockpt(Master) != 0 ||
      !(SlaveName = ptsname(Master))) {
    Result = std::string("this system gives no pseudo-terminals (") +
             std::strerror(errno) + ")";
  } else if (const int Slave = open(SlaveName, O_RDWR | O_NOCTTY); Slave < 0) {
    Result = std::string("this system gives no pseudo-terminals (open ") +
             SlaveName + ": " + std::strerror(errno) + ")";
  } else {
    close(Slave);
  }
  // Master is closed on every path; Result stays nullopt only when the slave opened.
  close(Master);
  return Result;
}

Missing ProbeTmux() {
  constexpr const char *What =
      "no tmux here (tools/install-test-deps installs it)";
  char Program[] = "tmux";
  char Version[] = "-V";
  char *const Argv[] = {Program, Version, nullptr};
  posix_spawn_file_actions_t Quiet;
  posix_spawn_file_actions_init(&Quiet);
  // The version line goes to /dev/null, out of the test's output.
  posix_spawn_file_actions_addopen(&Quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  // posix_spawnp searches PATH for tmux; one that is not there gives its error here, such as
  // ENOENT.
  const int Error = posix_spawnp(&Pid, Program, &Quiet, nullptr, Argv, environ);
  posix_spawn_file_actions_destroy(&Quiet);
  if (Error != 0)
    return std::string(What) + " (" + std::strerror(Error) + ")";
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
    return std::nullopt;
  return "tmux does not run here (tmux -V: " + HowItEnded(Status) + ")";
}

} // namespace

const Missing &MissingThirtyTwoBitPrograms() {
  // A function-local static: the probe runs once per process, on the first call, initialized once
  // even across threads; later calls return the same result.
  static const Missing Result = ProbeThirtyTwoBitPrograms();
  return Result;
}

const Missing &MissingCounterBar() {
  static const Missing Result = ProbeCounterBar();
  return Result;
}

const Missing &MissingPseudoTerminals() {
  static const Missing Result = ProbePseudoTerminals();
  return Result;
}

const Missing &MissingTmux() {
  static const Missing Result = ProbeTmux();
  return Result;
}

} // namespace vexmor::test
