//===- log/run/posix/program_run.cpp - The program on a pseudo-terminal ---===//

#include "log/run/program_run.h"

#include "log/account/process_account.h"
#include "log/run/posix/child_run.h"

#include <csignal>

namespace vexmor::log {

// Maps the portable stop onto a signal: CtrlC becomes SIGINT, Terminate SIGTERM, and None 0, which
// the int overload takes as the program having ended by itself.
ProgramEnd ChildRun::Reap(ProgramStop Stop, int GraceMilliseconds,
                          void (*Keep)(void *, const char *, std::size_t),
                          void *Context) {
  const int Signal = Stop == ProgramStop::CtrlC       ? SIGINT
                     : Stop == ProgramStop::Terminate ? SIGTERM
                                                      : 0;
  return Reap(Signal, GraceMilliseconds, Keep, Context);
}

Status StartProgram(const std::vector<std::string> &Command,
                    std::unique_ptr<RunningProgram> &Program,
                    std::unique_ptr<PassAccounting> &Accounts) {
  // One KernelRoots serves both the run and its accounts, so both read the same procfs.
  const KernelRoots Kernel; // the machine's own procfs and sysfs
  auto Child = std::make_unique<ChildRun>(Kernel);
  Status Started =
      Child->Start(Command.empty() ? std::vector{DefaultProgram()} : Command);
  if (!Started.IsOk())
    return Started;
  // Program and Accounts are set only once Start succeeds; on a failure both are left untouched.
  Program = std::move(Child);
  Accounts = std::make_unique<ProcessAccounts>(Kernel);
  return Status::Ok();
}

} // namespace vexmor::log
