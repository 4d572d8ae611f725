//===- log/run/posix/child_run.h - vexmor on a pseudo-terminal --*- C++ -*-===//
//
// With --run, vexmor-log starts vexmor itself: on a pseudo-terminal, so
// that vexmor hands over each status line as its pass ends (on a pipe it
// holds 128-byte blocks), in raw mode, so that no byte is translated. The
// program runs in a session of its own: the terminal's Ctrl+C reaches
// vexmor-log alone, which passes it on. The terminal is not its
// controlling terminal, so that nothing is hung up when the first process
// ends (setsid(1) forks and exits). Standard input, output and error are
// all the terminal, so a failure report arrives in the stream.
//
// Nothing the run started outlives vexmor-log, SIGKILL included. A small
// keeper process, forked by vexmor-log, forks the program: the keeper is
// the program's parent and the subreaper beneath which every process of
// the run stays, whatever group or session it moves to (a double fork
// too). It reaps them, hands each wait status to vexmor-log on a pipe,
// and waits on a socket that only vexmor-log holds: when vexmor-log ends,
// however, the socket's end wakes the keeper, which sends SIGKILL to all
// beneath it until none is left, then exits. The keeper has a process
// group of its own (a shell's kill -9 %1 does not reach it), ignores the
// other signals, holds neither the terminal nor vexmor-log's other files,
// and is no candidate for the writer (its output is /dev/null). Why not
// the others: PR_SET_PDEATHSIG reaches only a direct child (the shell of
// "sh -c 'vexmor | tee copy'", not vexmor nor tee); a watcher beside the
// program would find the run's processes scattered to init once
// vexmor-log is gone; a cgroup needs a delegated hierarchy, which a run
// from a shell lacks. vexmor-log is the subreaper above the keeper, so a
// keeper that dies hands the run back to it.
//
// Ctrl+Z is passed on as a shell's job control would: vexmor-log asks the
// keeper to stop every process of the run (SIGSTOP, which an orphaned
// group's processes cannot ignore as they may SIGTSTP) before it stops,
// and to resume them (SIGCONT) once it is resumed.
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

/// What the keeper does once the program is started, until the run's end:
/// reaps what ends beneath it and writes each (process, wait status) to
/// Records (dropped when the pipe is full, rather than wait); stops the
/// run on 'S' from Orders and resumes it on 'C'; at Orders' end (vexmor-log
/// gone) sends SIGKILL until nothing is left. Wake is a non-blocking pipe
/// that SIGCHLD's handler writes a byte to. Returns when nothing of the
/// run is left.
void KeepRun(const KernelRoots &Kernel, pid_t Program, int Records, int Orders,
             int Wake);

/// The run's processes are found below Kernel's procfs.
class ChildRun final : public RunningProgram {
public:
  explicit ChildRun(KernelRoots Kernel = {}) : Roots(std::move(Kernel)) {}
  ChildRun(const ChildRun &) = delete;
  ChildRun &operator=(const ChildRun &) = delete;
  /// A run still going is ended by the keeper (SIGKILL to all of it),
  /// and the keeper reaped.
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
  /// beneath the keeper (orphans it adopted too).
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
  [[noreturn]] void BecomeKeeper(int Slave, int Report, int Records, int Orders,
                                 const std::vector<char *> &Arguments);
  [[noreturn]] void BecomeProgram(int Slave, int Report,
                                  const std::vector<char *> &Arguments);
  std::optional<std::vector<ProcessNode>> RunProcesses();
  bool RunLeft();
  void TakeRecords();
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
  pid_t Keeper = -1; ///< until vexmor-log has reaped it
  int Records = -1;  ///< the keeper's wait statuses, read without waiting
  int Orders = -1;   ///< vexmor-log's end of the keeper's socket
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
