//===- log/account/process_tree.h - The processes of a run ------*- C++ -*-===//
//
// With --run, a keeper process vexmor-log starts is the subreaper of all
// the run starts: an orphan beneath it (a daemon's, a wrapper's that
// ended) becomes its child. vexmor-log's descendants are then the keeper
// and the processes of the run, found through procfs:
// each process's children as /proc/PID/task/PID/children lists those of
// its main thread (vexmor-log and the programs it waits for start them
// there), and so on down. The parsers take the files' text, so that tests
// feed them fixtures.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ACCOUNT_PROCESS_TREE_H
#define VEXMOR_LOG_ACCOUNT_PROCESS_TREE_H

#include "log/account/kernel_roots.h"
#include "log/record/pass_account.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vexmor::log {

/// The processes a children file lists ("12 34 \n", or nothing); none when
/// the text is not as the kernel writes it.
std::optional<std::vector<pid_t>> ParseChildren(std::string_view Text);

/// The state letter of /proc/PID/stat (R, S, Z...), after the last ')'
/// since the command's name may hold any.
std::optional<char> ParseState(std::string_view Text);

/// wchar of /proc/PID/io: the bytes the process has written.
std::optional<std::uint64_t> ParseWritten(std::string_view Text);

struct ProcessNode {
  pid_t Process = -1;
  pid_t Parent = -1;
};

/// Every descendant of Root, each after its parent, at most a few
/// thousand; none when Root's own children cannot be read (no procfs).
/// The files are read below Kernel's procfs, as here on.
std::optional<std::vector<ProcessNode>> Descendants(const KernelRoots &Kernel,
                                                    pid_t Root);

/// Whether Process still runs: its /proc/PID/stat is there and its state
/// is not Z (a zombie not yet reaped) or X.
bool IsRunning(const KernelRoots &Kernel, pid_t Process);

/// Among Root's running descendants, those whose standard output is the
/// terminal Terminal (the device number of its slave side) and that have
/// written (/proc/PID/io's wchar above 0); of those, the one beneath which
/// none is. A wrapper that wrote (a shell redirecting to a file) waits
/// for the program beneath it; a process started beside the program on
/// its terminal (sleep) has written nothing.
Writer FindWriter(const KernelRoots &Kernel, pid_t Root, dev_t Terminal);

} // namespace vexmor::log

#endif // VEXMOR_LOG_ACCOUNT_PROCESS_TREE_H
