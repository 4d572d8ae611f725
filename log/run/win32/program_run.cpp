//===- log/run/win32/program_run.cpp - --run, on Windows ------------------===//
//
// Not yet: on Windows vexmor-log reads a pipeline or a saved stream, and
// says so when asked to start the program itself.
//
//===----------------------------------------------------------------------===//

#include "log/run/program_run.h"

namespace vexmor::log {

Status StartProgram(const std::vector<std::string> &,
                    std::unique_ptr<RunningProgram> &,
                    std::unique_ptr<PassAccounting> &) {
  return Status::Failed(
      "--run is not available on Windows yet: run vexmor.exe | "
      "vexmor-log.exe in cmd.exe instead");
}

} // namespace vexmor::log
