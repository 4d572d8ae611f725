//===- log/child_run.h - vexmor started on a pseudo-terminal ----*- C++ -*-===//
//
// With --run, vexmor-log starts vexmor itself: on a pseudo-terminal, so
// that vexmor hands over each status line as its pass ends (on a pipe it
// holds 128-byte blocks), in raw mode, so that no byte is translated. The
// program runs in a session of its own: the terminal's Ctrl+C reaches
// vexmor-log alone, which passes it on. Standard input, output and error
// are all the terminal, so a failure report arrives in the stream.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_CHILD_RUN_H
#define VEXMOR_LOG_CHILD_RUN_H

#include "log/log_status.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexmor::log {

/// The program run when --run names none: the vexmor installed beside
/// vexmor-log, else "vexmor" looked up on PATH.
std::string DefaultProgram();

/// How a process ended, as waitpid(2) said it: "vexmor exited with status
/// 0", "vexmor was ended by SIGTERM".
std::string EndingText(int WaitStatus);

class ChildRun {
public:
  ChildRun() = default;
  ChildRun(const ChildRun &) = delete;
  ChildRun &operator=(const ChildRun &) = delete;
  /// A program still running is ended (SIGKILL) and reaped.
  ~ChildRun();

  /// Starts Command (the program, then its arguments; looked up on PATH).
  /// Fails with "cannot run PROGRAM: <the system's text>", also when the
  /// program cannot be executed.
  Status Start(const std::vector<std::string> &Command);

  /// The terminal's side vexmor-log reads: vexmor's bytes. A read fails
  /// with EIO once the program and all it started have closed theirs.
  int Output() const { return Master; }
  pid_t Process() const { return Child; }

  /// Sends Signal to the program's process group (what it started too).
  void Signal(int Signal) const;

  /// Waits for the program to end, at most GraceMilliseconds, then kills
  /// it; EndingText of how it ended. Bytes still arriving meanwhile are
  /// handed to Drain (for --save) and otherwise left unread.
  std::string Reap(int GraceMilliseconds,
                   void (*Drain)(void *, const char *, std::size_t),
                   void *Context);

private:
  Status OpenTerminal(int &Slave);
  [[noreturn]] void BecomeProgram(int Slave, int Report,
                                  const std::vector<char *> &Arguments);
  std::optional<int> Ended(int Options);

  int Master = -1;
  pid_t Child = -1;
  std::optional<int> WaitStatus;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_CHILD_RUN_H
