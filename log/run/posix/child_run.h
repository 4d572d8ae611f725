//===- log/run/posix/child_run.h - vexmor on a pseudo-terminal --*- C++ -*-===//
//
// With --run, vexmor-log starts vexmor itself: on a pseudo-terminal, so
// that vexmor hands over each status line as its pass ends (on a pipe it
// holds 128-byte blocks), in raw mode, so that no byte is translated. The
// program runs in a session of its own: the terminal's Ctrl+C reaches
// vexmor-log alone, which passes it on. The terminal is not its
// controlling terminal, so that nothing is hung up when the first process
// ends (setsid(1) forks and exits). Standard input, output and error are
// all the terminal, so a failure report arrives in the stream. vexmor-log
// is the subreaper of what the program starts, and ends all of it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RUN_CHILD_RUN_H
#define VEXMOR_LOG_RUN_CHILD_RUN_H

#include "log/account/process_tree.h"
#include "log/run/program_run.h"
#include "log/text/log_status.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vexmor::log {

/// The program run when --run names none: the vexmor installed beside
/// vexmor-log, else "vexmor" looked up on PATH.
std::string DefaultProgram();

/// How a process ended, as waitpid(2) said it: "vexmor exited with status
/// 0", "vexmor was ended by SIGTERM".
std::string EndingText(int WaitStatus);

/// The run's processes are found below Kernel's procfs.
class ChildRun final : public RunningProgram {
public:
  explicit ChildRun(KernelRoots Kernel = {}) : Roots(std::move(Kernel)) {}
  ChildRun(const ChildRun &) = delete;
  ChildRun &operator=(const ChildRun &) = delete;
  /// A program still running is ended (SIGKILL to its group) and reaped.
  ~ChildRun() override;

  /// Starts Command (the program, then its arguments; looked up on PATH).
  /// Fails with "cannot run PROGRAM: <the system's text>", also when the
  /// program cannot be executed.
  Status Start(const std::vector<std::string> &Command);

  /// The terminal's side vexmor-log reads: vexmor's bytes. A read fails
  /// with EIO once the program and all it started have closed theirs.
  int Output() const override { return Master; }
  pid_t Process() const { return Child; }

  /// The process that writes vexmor's lines now (see FindWriter), kept
  /// for Reap.
  log::Writer FindWriter() override;

  /// Sends Signal to the program's process group and to every process
  /// beneath vexmor-log (orphans it adopted too).
  void Signal(int Signal);

  /// Ends every process of the run and reaps it. Stop (SIGINT or SIGTERM)
  /// is sent first; with 0 (the program ended by itself) the program is
  /// waited for, and SIGTERM goes to whatever it left running. After
  /// GraceMilliseconds, or at once when a stop signal comes meanwhile,
  /// SIGKILL until no child of vexmor-log is left (for at most 5 s: one
  /// stuck in the kernel is said on standard error); both times are the
  /// monotonic clock's. How the writer ended when it was reaped here,
  /// else the program: a failure only when it ended before any signal
  /// of the run's end was sent. Bytes still arriving meanwhile are
  /// handed to Keep (for --save).
  ProgramEnd Reap(int Stop, int GraceMilliseconds,
                  void (*Keep)(void *, const char *, std::size_t),
                  void *Context);
  ProgramEnd Reap(ProgramStop Stop, int GraceMilliseconds,
                  void (*Keep)(void *, const char *, std::size_t),
                  void *Context) override;

private:
  Status OpenTerminal(int &Slave);
  [[noreturn]] void BecomeProgram(int Slave, int Report,
                                  const std::vector<char *> &Arguments);
  std::optional<int> Ended(int Options);
  bool NoChildLeft();
  void Kept(pid_t Process, int Status);
  template <typename Condition>
  void WaitUntil(int GraceMilliseconds, int StopsBefore, Condition Done);
  bool Drained(int Milliseconds);
  void KillAll();

  KernelRoots Roots;
  int Master = -1;
  bool Open = false; ///< Master has not read the end yet
  dev_t Terminal = 0;
  pid_t Child = -1;
  pid_t WriterProcess = -1;
  std::optional<int> WaitStatus;
  std::optional<int> WriterStatus;
  /// Whether a signal went to the run's processes yet: a status reaped
  /// before it is the process's own ending.
  bool Signalled = false;
  bool WaitStatusOwn = false;
  bool WriterStatusOwn = false;
  void (*Drain)(void *, const char *, std::size_t) = nullptr;
  void *DrainContext = nullptr;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RUN_CHILD_RUN_H
