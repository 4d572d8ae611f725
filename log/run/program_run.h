//===- log/run/program_run.h - The program --run starts ---------*- C++ -*-===//
//
// With --run, vexmor-log starts the program itself and reads its output;
// each system's side starts it, finds the process that writes vexmor's
// lines, accounts for its passes and ends all it started (posix/, win32/).
// The recorder sees only this.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RUN_PROGRAM_RUN_H
#define VEXMOR_LOG_RUN_PROGRAM_RUN_H

#include "log/record/pass_account.h"
#include "log/text/log_status.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vexmor::log {

/// What ends the run's processes, as Reap is asked.
enum class ProgramStop {
  /// The program ended by itself: what it left running is asked to stop.
  None,
  /// Ctrl+C, which reaches the program as it would without vexmor-log.
  CtrlC,
  /// Any other end that is not the program's own.
  Terminate,
};

/// How the program ended, as Reap saw it.
struct ProgramEnd {
  /// As the summary says it: "vexmor exited with status 3".
  std::string Text;
  /// It ended by itself, before any stop of vexmor-log's reached it, by a
  /// signal (a crash) or a status other than 0: vexmor's own failure.
  bool Failed = false;
};

class RunningProgram {
public:
  virtual ~RunningProgram() = default;
  /// Where vexmor-log reads the program's bytes.
  virtual int Output() const = 0;
  /// The process that writes vexmor's lines now, kept for Reap.
  virtual Writer FindWriter() = 0;
  /// Ends every process of the run and waits for them: Stop first, then,
  /// after GraceMilliseconds or at once on a second stop, by force. How
  /// the writer (else the program) ended. Bytes still arriving meanwhile
  /// are handed to Keep (for --save).
  virtual ProgramEnd Reap(ProgramStop Stop, int GraceMilliseconds,
                          void (*Keep)(void *, const char *, std::size_t),
                          void *Context) = 0;
};

/// Starts Command (the program, then its arguments), or the vexmor
/// beside vexmor-log when Command is empty, with what accounts for its
/// passes; a failure says why.
Status StartProgram(const std::vector<std::string> &Command,
                    std::unique_ptr<RunningProgram> &Program,
                    std::unique_ptr<PassAccounting> &Accounts);

} // namespace vexmor::log

#endif // VEXMOR_LOG_RUN_PROGRAM_RUN_H
