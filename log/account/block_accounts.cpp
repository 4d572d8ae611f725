//===- log/account/block_accounts.cpp - Accounts of blocks of passes ------===//

#include "log/account/block_accounts.h"

namespace vexmor::log {

void BlockAccounts::Took(std::uint64_t EndsPass, const CpuReading &Reading) {
  const std::optional<std::uint64_t> Last =
      !Later.empty() ? std::optional(Later.back().EndsPass)
      : Base         ? std::optional(Base->EndsPass)
                     : std::nullopt;
  if (!Last)
    Base = Tagged{EndsPass, Reading};
  else if (EndsPass > *Last)
    Later.push_back({EndsPass, Reading});
}

PassAccount BlockAccounts::Between(const CpuReading &Before,
                                   const CpuReading &After,
                                   double CounterMhz) const {
  PassAccount Out;
  // A sum of threads' counts falls when a thread ends: then it tells
  // nothing of the time between.
  Out.Told = {.Waiting = false,
              .Stolen = false,
              .Migrations = false,
              .Switches = Before.Switches && After.Switches &&
                          *After.Switches >= *Before.Switches,
              .Forced = false};
  const auto OnCpu = static_cast<double>(
      static_cast<std::int64_t>(After.OnCpu - Before.OnCpu));
  Out.OnCpu = Unit == OnCpuUnit::CounterTicks ? OnCpu / (CounterMhz * 1e6)
                                              : OnCpu * 1e-7;
  if (Out.Told.Switches)
    Out.Voluntary = *After.Switches - *Before.Switches; // not told apart
  if (Before.PinnedCpu == After.PinnedCpu)
    Out.PinnedCpu = After.PinnedCpu;
  return Out;
}

std::optional<PassAccount> BlockAccounts::Next(const PassTime &Ended) {
  if (!Base || Ended.Pass <= Base->EndsPass)
    return std::nullopt; // before the first reading
  if (!Later.empty() && Later.front().EndsPass < Ended.Pass) {
    // A pass that ended a reading was never read: start again from it.
    Base = Later.front();
    Later.pop_front();
    Seconds = 0;
    AllTimed = true;
    return Next(Ended);
  }
  Seconds += Ended.Seconds;
  AllTimed = AllTimed && Ended.Timed;
  if (Later.empty() || Later.front().EndsPass != Ended.Pass)
    return std::nullopt; // the account to come covers it
  PassAccount Out =
      Between(Base->Reading, Later.front().Reading, Ended.CounterMhz);
  Out.Passes = Ended.Pass - Base->EndsPass;
  Out.Other = Seconds - Out.OnCpu;
  const bool Whole = AllTimed;
  Base = Later.front();
  Later.pop_front();
  Seconds = 0;
  AllTimed = true;
  if (!Whole) // a pass of no count of ticks: no time to split
    return std::nullopt;
  return Out;
}

} // namespace vexmor::log
