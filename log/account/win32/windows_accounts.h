//===- log/account/win32/windows_accounts.h - Passes on Windows -*- C++ -*-===//
//
// The accounts of the passes of a process on Windows, read as each block
// of its output arrives: its time on a CPU from its cycle time
// (QueryProcessCycleTime, in the counter's ticks where Windows has it),
// else from its user and kernel time in the system's list of processes
// (100 ns, moving at the clock interrupt); its switches from its threads'
// counts in that list, where they move. Windows tells no wait for a CPU,
// no steal and no migration: the rest of the passes' time is off a CPU.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ACCOUNT_WIN32_WINDOWS_ACCOUNTS_H
#define VEXMOR_LOG_ACCOUNT_WIN32_WINDOWS_ACCOUNTS_H

#include "log/account/block_accounts.h"
#include "log/record/pass_account.h"
#include "log/system/win32/process_snapshot.h"

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace vexmor::log {

class WindowsAccounts final : public PassAccounting {
public:
  WindowsAccounts() = default;
  ~WindowsAccounts() override;
  WindowsAccounts(const WindowsAccounts &) = delete;
  WindowsAccounts &operator=(const WindowsAccounts &) = delete;

  /// Opens Writer and finds what Windows tells of it here: its cycle
  /// time, its threads' switches, its affinity.
  void Start(pid_t Writer, const std::string &WhyNone) override;
  const std::string &CounterNote() const override { return NoNote; }
  void Arrived(std::uint64_t EndsPass) override;
  std::optional<PassAccount> Next(const PassTime &Ended) override;
  std::vector<std::string> Sources() const override;
  const std::string &WhyNoAccount() const override { return Why; }

private:
  /// A reading in the accounts' unit, and in 100 ns for the comparison.
  bool Take(CpuReading &Counted, CpuReading &Timed);
  bool Missed(const std::string &Reason);
  int PinnedCpu() const;

  const std::string NoNote;
  HANDLE Process = nullptr;
  DWORD Measured = 0;
  bool CycleTime = false;  ///< QueryProcessCycleTime answers
  std::string NoCycleTime; ///< why not, the call's error
  bool SwitchesCounted = false;
  std::optional<BlockAccounts> Accounts;
  /// The same accounts by the user and kernel time, where the cycle time
  /// is used: what a user checks its unit against.
  std::optional<BlockAccounts> TimeAccounts;
  double CycleSeconds = 0, TimeSeconds = 0; ///< over the accounts
  ProcessSnapshot Snapshot;
  std::string Why;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_ACCOUNT_WIN32_WINDOWS_ACCOUNTS_H
