//===- log/account/win32/windows_accounts.cpp - Accounts on Windows -------===//

#include "log/account/win32/windows_accounts.h"

#include "log/system/win32/system_calls.h"
#include "log/text/fixed_text.h"
#include "log/text/log_status.h"

#include <bit>

namespace vexmor::log {

WindowsAccounts::~WindowsAccounts() {
  if (Process)
    System().CloseHandle(Process);
}

bool WindowsAccounts::Missed(const std::string &Reason) {
  if (Why.empty())
    Why = Reason;
  return false;
}

void WindowsAccounts::Start(pid_t Writer, const std::string &WhyNone) {
  if (Writer < 0) {
    Why = WhyNone;
    return;
  }
  Measured = static_cast<DWORD>(Writer);
  const std::string Name = "process " + std::to_string(Measured);
  Process = System().OpenProcess(
      PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, Measured);
  if (!Process) {
    Missed(ErrnoFailure(Name + " cannot be opened",
                        static_cast<int>(System().GetLastError()))
               .Text());
    return;
  }
  ULONG64 Cycles = 0;
  CycleTime = System().QueryProcessCycleTime(Process, &Cycles) != FALSE;
  if (!CycleTime)
    NoCycleTime = ErrnoFailure("QueryProcessCycleTime",
                               static_cast<int>(System().GetLastError()))
                      .Text();
  // A thread that runs has been switched to at least once: this one
  // counting 0 says that no thread's count moves here.
  if (!Snapshot.Take()) {
    Missed(Snapshot.Why());
    return;
  }
  SwitchesCounted =
      Snapshot.ThreadSwitches(System().GetCurrentThreadId()).value_or(0) > 0;
  Accounts.emplace(CycleTime ? OnCpuUnit::CounterTicks
                             : OnCpuUnit::HundredNanoseconds);
  if (CycleTime)
    TimeAccounts.emplace(OnCpuUnit::HundredNanoseconds);
}

int WindowsAccounts::PinnedCpu() const {
  DWORD_PTR Allowed = 0, OnSystem = 0;
  if (!System().GetProcessAffinityMask(Process, &Allowed, &OnSystem) ||
      std::popcount(Allowed) != 1)
    return -1;
  return std::countr_zero(Allowed);
}

bool WindowsAccounts::Take(CpuReading &Counted, CpuReading &Timed) {
  const std::string Ended = "the process that wrote vexmor's lines (" +
                            std::to_string(Measured) + ") has ended";
  if (System().WaitForSingleObject(Process, 0) == WAIT_OBJECT_0)
    return Missed(Ended);
  if (!Snapshot.Take())
    return Missed(Snapshot.Why());
  const ProcessFigures *Figures = Snapshot.Find(Measured);
  if (!Figures)
    return Missed(Ended);
  Timed.OnCpu = Figures->OnCpu;
  if (SwitchesCounted)
    Timed.Switches = Figures->Switches;
  Timed.PinnedCpu = PinnedCpu();
  Counted = Timed;
  ULONG64 Cycles = 0;
  if (CycleTime && !System().QueryProcessCycleTime(Process, &Cycles))
    return Missed(ErrnoFailure("the cycle time of process " +
                                   std::to_string(Measured) + " cannot be read",
                               static_cast<int>(System().GetLastError()))
                      .Text());
  if (CycleTime)
    Counted.OnCpu = Cycles;
  return true;
}

void WindowsAccounts::Arrived(std::uint64_t EndsPass) {
  CpuReading Counted, Timed;
  if (!Accounts || !Take(Counted, Timed))
    return;
  Accounts->Took(EndsPass, Counted);
  if (TimeAccounts)
    TimeAccounts->Took(EndsPass, Timed);
}

std::optional<PassAccount> WindowsAccounts::Next(const PassTime &Ended) {
  if (!Accounts)
    return std::nullopt;
  std::optional<PassAccount> Out = Accounts->Next(Ended);
  if (!TimeAccounts)
    return Out;
  // Both take the same readings: an account of one is one of the other.
  const std::optional<PassAccount> Timed = TimeAccounts->Next(Ended);
  if (Out && Timed) {
    CycleSeconds += Out->OnCpu;
    TimeSeconds += Timed->OnCpu;
  }
  return Out;
}

std::vector<std::string> WindowsAccounts::Sources() const {
  if (!Accounts)
    return {};
  std::vector<std::string> Out;
  if (CycleTime) {
    Out.emplace_back("time on a CPU: the process's cycle time "
                     "(QueryProcessCycleTime), in counter ticks");
    if (TimeSeconds > 0)
      Out.push_back("the cycle time over the accounts is " +
                    FixedText(100 * CycleSeconds / TimeSeconds, 1) +
                    " % of the user and kernel time");
  } else {
    Out.emplace_back("time on a CPU: the process's user and kernel time "
                     "(NtQuerySystemInformation), in 100 ns moving at the "
                     "clock interrupt");
    Out.push_back("no cycle time: " + NoCycleTime);
  }
  Out.emplace_back(SwitchesCounted
                       ? "switches: the sum of its threads' counts "
                         "(NtQuerySystemInformation), not told apart"
                       : "switches: not counted here (the threads' counts "
                         "stay 0)");
  Out.emplace_back("Windows tells no wait for a CPU, no steal and no "
                   "migrations: the time off a CPU holds them");
  Out.emplace_back("passes whose lines came in one block share one account");
  return Out;
}

} // namespace vexmor::log
