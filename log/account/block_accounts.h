//===- log/account/block_accounts.h - Passes read in blocks -----*- C++ -*-===//
//-*-===//
//
// Where vexmor's lines come through a pipe, they come in blocks, each
// written as some pass's line fills it: a reading taken as a block
// arrives is at the end of that pass, and the account between two readings
// covers every pass since the one before. It is given to the last of them,
// covering them all (PassAccount::Passes), with Other what is left of
// their ticks' time: no share of it is guessed for each pass. The readings
// tell only the time on a CPU and, where the system counts them, the
// switches: the rest of the time is Other, off a CPU.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ACCOUNT_BLOCK_ACCOUNTS_H
#define VEXMOR_LOG_ACCOUNT_BLOCK_ACCOUNTS_H

#include "log/record/pass_account.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace vexmor::log {

/// What a reading's time on a CPU counts.
enum class OnCpuUnit {
  CounterTicks,       ///< ticks of the counter the passes are timed by
  HundredNanoseconds, ///< 100 ns, as the system's process times
};

/// One reading of the measured process.
struct CpuReading {
  std::uint64_t OnCpu = 0; ///< in the accounts' OnCpuUnit
  /// The switches of all its threads; none where the system counts none.
  std::optional<std::uint64_t> Switches;
  int PinnedCpu = -1; ///< the one CPU its affinity allows, or -1
};

class BlockAccounts {
public:
  explicit BlockAccounts(OnCpuUnit Counted) : Unit(Counted) {}

  /// A reading taken as a piece arrived that ends in pass EndsPass's line.
  /// A second one that ends in the same pass is later than the pass's end:
  /// the first is kept.
  void Took(std::uint64_t EndsPass, const CpuReading &Reading);

  /// The next pass; the account of the passes since the last reading's,
  /// when a reading ends with this one.
  std::optional<PassAccount> Next(const PassTime &Ended);

private:
  struct Tagged {
    std::uint64_t EndsPass;
    CpuReading Reading;
  };
  PassAccount Between(const CpuReading &Before, const CpuReading &After,
                      double CounterMhz) const;

  OnCpuUnit Unit;
  std::optional<Tagged> Base; ///< the reading the next account starts at
  std::deque<Tagged> Later;   ///< readings of passes not yet read
  double Seconds = 0;         ///< of the passes since Base
  bool AllTimed = true;       ///< every one of them has its ticks
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_ACCOUNT_BLOCK_ACCOUNTS_H
