//===- log/account/kernel_roots.h - Where procfs and sysfs are --*- C++ -*-===//
//
// The accounts read the kernel's files below two roots, as node_exporter's
// --path.procfs and --path.sysfs: the real ones in the program, a copy of
// a fixture tree in the tests, so that one fake kernel serves them all.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ACCOUNT_KERNEL_ROOTS_H
#define VEXMOR_LOG_ACCOUNT_KERNEL_ROOTS_H

#include <string>
#include <string_view>
#include <sys/types.h>

namespace vexmor::log {

struct KernelRoots {
  std::string Proc = "/proc";
  std::string Sys = "/sys";

  /// Path below procfs: "/proc/stat" for "stat".
  std::string ProcFile(std::string_view Path) const {
    return Proc + "/" + std::string(Path);
  }
  /// File of Process's folder: "/proc/PID/File".
  std::string ProcessFile(pid_t Process, std::string_view File) const {
    return ProcFile(std::to_string(Process) + "/" + std::string(File));
  }
  /// Path below sysfs.
  std::string SysFile(std::string_view Path) const {
    return Sys + "/" + std::string(Path);
  }
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_ACCOUNT_KERNEL_ROOTS_H
