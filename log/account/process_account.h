//===- log/account/process_account.h - Where a pass's time went -*- C++ -*-===//
//
// With --run, the measured process's figures are read from the kernel at
// each status line: its CPU clock, its wait for a CPU and its switches
// (procfs), the CPU it is on and that CPU's stolen time (/proc/stat), and
// the processor's counters. A pass's account is the difference of two
// readings. The parsers take the files' text, so that tests feed them
// fixtures; they refuse anything not exactly as the kernel writes it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ACCOUNT_PROCESS_ACCOUNT_H
#define VEXMOR_LOG_ACCOUNT_PROCESS_ACCOUNT_H

#include "log/account/core_counters.h"
#include "log/account/kernel_roots.h"
#include "log/record/pass_account.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vexmor::log {

/// Nanoseconds on a CPU and runnable but waiting for one: the first two
/// fields of /proc/PID/schedstat.
struct ScheduleTimes {
  std::uint64_t OnCpu = 0;
  std::uint64_t Waiting = 0;
};
std::optional<ScheduleTimes> ParseScheduleTimes(std::string_view Text);

/// voluntary_ctxt_switches and nonvoluntary_ctxt_switches of
/// /proc/PID/status.
struct SwitchCounts {
  std::uint64_t Voluntary = 0;
  std::uint64_t Involuntary = 0;
};
std::optional<SwitchCounts> ParseSwitches(std::string_view Text);

/// se.nr_migrations of /proc/PID/sched.
std::optional<std::uint64_t> ParseMigrations(std::string_view Text);

/// The CPU it ran on last: field 39 of /proc/PID/stat, counted after the
/// last ')' since the command's name may hold any.
std::optional<int> ParseLastCpu(std::string_view Text);

/// Each CPU's steal time in clock ticks from /proc/stat's cpuN lines,
/// indexed by CPU number; a CPU with no line (offline) has NoSteal.
inline constexpr std::uint64_t NoSteal = ~std::uint64_t{0};
bool ParseSteal(std::string_view Text, std::vector<std::uint64_t> &Out);

/// One reading of the measured process. Times are in nanoseconds.
struct ProcessReading {
  std::uint64_t CpuClock = 0; ///< the process's CPU clock
  ScheduleTimes Schedule;
  SwitchCounts Switches;
  std::optional<std::uint64_t> Migrations; ///< none where the kernel has none
  int Cpu = -1;
  int PinnedCpu = -1;               ///< the one CPU its affinity allows, or -1
  std::vector<std::uint64_t> Steal; ///< clock ticks per CPU
  long TicksPerSecond = 0;          ///< of Steal
};

/// The account of the pass between two readings, PassSeconds long by its
/// ticks (see pass_account.h). Counters are left to the caller.
PassAccount AccountBetween(const ProcessReading &Before,
                           const ProcessReading &After, double PassSeconds);

/// The accounts of one process, pass after pass, from the files below
/// Roots. Its files stay open and are read again from their start, a few
/// reads a pass.
class ProcessAccounts final : public PassAccounting {
public:
  explicit ProcessAccounts(const KernelRoots &Kernel = {})
      : Roots(Kernel), Counters(Kernel) {}
  ~ProcessAccounts() override;
  ProcessAccounts(const ProcessAccounts &) = delete;
  ProcessAccounts &operator=(const ProcessAccounts &) = delete;

  /// Starts accounting for Process: the first reading, the counters
  /// opened where they can be.
  void Start(pid_t Process, const std::string &WhyNone) override;
  const std::string &CounterNote() const override { return Counters.Note(); }
  void Read() override;
  std::optional<PassAccount> Next(const PassTime &Ended) override;
  const std::string &WhyNoAccount() const override { return Why; }

private:
  enum File {
    ScheduleFile,
    StatusFile,
    SchedFile,
    StatFile,
    SystemFile,
    Files
  };

  bool Take(ProcessReading &Out);
  bool TakeFiles(ProcessReading &Out);
  bool ReadFile(File Which);
  bool Missed(const std::string &Reason);
  bool Unread(File Which, int Error);
  void Close();

  KernelRoots Roots;
  int Descriptors[Files] = {-1, -1, -1, -1, -1};
  int OpenErrors[Files] = {};
  std::string Paths[Files];
  int ClockError = 0;
  std::string Why; ///< the first reading missed, and why
  clockid_t Clock = 0;
  bool HaveClock = false;
  long TicksPerSecond = 0;
  CoreCounters Counters;
  ProcessReading Previous;
  ProcessReading Current;
  CounterSample PreviousCounts;
  CounterSample CurrentCounts;
  bool HavePrevious = false;
  bool HaveCounts = false;
  pid_t Measured = -1;
  bool Taken = false;   ///< Current holds the last Read
  bool Counted = false; ///< CurrentCounts too
  std::string Text;     ///< a file's text, its room kept
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_ACCOUNT_PROCESS_ACCOUNT_H
