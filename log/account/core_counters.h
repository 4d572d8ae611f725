//===- log/account/core_counters.h - The processor's counts -----*- C++ -*-===//
//
// Cycles and instructions retired in user mode by the measured process,
// counted by the processor through perf_event_open(2). A virtual machine
// often gives no counters, and a strict perf_event_paranoid refuses them:
// the run then goes on without, and one note says why. A hybrid processor
// has counters per core type; a pass's counts are their sum.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ACCOUNT_CORE_COUNTERS_H
#define VEXMOR_LOG_ACCOUNT_CORE_COUNTERS_H

#include "log/account/kernel_roots.h"
#include "log/record/pass_account.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vexmor::log {

/// One reading of the counters, summed over the core types: counts, and
/// nanoseconds meant to count (enabled) and counted (running).
struct CounterSample {
  std::uint64_t Cycles = 0;
  std::uint64_t Instructions = 0;
  /// The longest of the core types': each runs while the process does.
  std::uint64_t Enabled = 0;
  std::uint64_t Running = 0;
};

/// The counts between two samples, scaled by the time enabled over the
/// time running when the kernel shared the counters out; none when they
/// did not count at all or went backwards.
std::optional<CoreCounts> CountsBetween(const CounterSample &Before,
                                        const CounterSample &After);

/// The counter sets of one process: cycles leading instructions in a group,
/// one group per core type, the types found below Roots' sysfs.
class CoreCounters {
public:
  explicit CoreCounters(KernelRoots Kernel = {}) : Roots(std::move(Kernel)) {}
  ~CoreCounters();
  CoreCounters(const CoreCounters &) = delete;
  CoreCounters &operator=(const CoreCounters &) = delete;

  /// Opens the counters of Process; when they cannot be opened, none are
  /// and Note() says why.
  void Open(pid_t Process);
  bool IsOpen() const { return !Leaders.empty(); }
  /// Why the counters could not be opened, for standard error; empty when
  /// they were or were not asked for.
  const std::string &Note() const { return Why; }

  /// Reads every group; false when a read fails.
  bool Read(CounterSample &Out) const;

private:
  struct CoreType {
    const char *Name; ///< its PMU's, or empty for the plain hardware type
    std::uint64_t Pmu;
  };

  bool OpenGroup(const CoreType &Type, pid_t Process);
  void Close();

  KernelRoots Roots;
  std::vector<int> Leaders;     ///< a group per core type, read at once
  std::vector<int> Descriptors; ///< every one, to close
  std::string Why;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_ACCOUNT_CORE_COUNTERS_H
