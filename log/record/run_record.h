//===- log/record/run_record.h - The passes of one run ----------*- C++ -*-===//
//
// Every pass as it arrives, with what it implies: its ticks, the run's
// ticks at its end (the sum so far, exact in 128 bits), the time at its end
// (that sum over the counter's rate) and the estimated core clock. The
// estimate takes PerCycle instructions to retire in each core cycle (6:
// one iteration of the six-instruction loop a cycle): figure x counter rate
// / PerCycle. It is only as good as that assumption; perf stat measures
// the real thing where it can. The record keeps no pass: each output keeps
// what it needs.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RECORD_RUN_RECORD_H
#define VEXMOR_LOG_RECORD_RUN_RECORD_H

#include "log/reading/pass_figures.h"
#include "log/reading/wide_count.h"
#include "log/record/pass_account.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace vexmor::log {

using RunTicks = WideSum;

struct PassRow {
  std::uint64_t Pass = 0; ///< from 1
  std::optional<std::int64_t> Ticks;
  RunTicks EndTicks = 0; ///< the run's ticks at the pass's end
  double Seconds = 0;    ///< at the pass's end, at CounterMhz
  Figure Current;
  Figure Average;
  double CounterMhz = 0; ///< the rate this row used
  double CoreMhz = 0;    ///< the estimated core clock
  /// Where the pass's time went, with --run (none for the first pass,
  /// which has no reading before it).
  std::optional<PassAccount> Account;

  /// Whether the pass's figure counts as a measurement: a positive finite
  /// number. vexmor can print 0, a negative figure (its correction above
  /// the pass's ticks), NAN or INF; such a pass is left out of whatever
  /// adds passes up for a monitoring system.
  bool Counts() const {
    return std::isfinite(Current.Value) && Current.Value > 0;
  }
};

class RunRecord {
public:
  explicit RunRecord(double InstructionsPerCycle)
      : PerCycle(InstructionsPerCycle) {}

  /// The next pass, at the counter rate CounterMhz.
  PassRow Add(const Figure &Current, const Figure &Average, double CounterMhz);

  std::uint64_t Passes() const { return Count; }
  RunTicks TotalTicks() const { return Total; }
  /// Passes whose figure (0 or NAN) gives no count of ticks.
  std::uint64_t Uncounted() const { return NoCount; }
  /// Passes whose figure does not count (PassRow::Counts).
  std::uint64_t LeftOut() const { return NotCounting; }
  double InstructionsPerCycle() const { return PerCycle; }

  /// The core clock a figure implies at the counter rate CounterMhz.
  double CoreMhz(double Figure, double CounterMhz) const {
    return CoreMhzOf(Figure, CounterMhz, PerCycle);
  }

private:
  double PerCycle;
  std::uint64_t Count = 0;
  std::uint64_t NoCount = 0;
  std::uint64_t NotCounting = 0;
  RunTicks Total = 0;
};

/// The run's time in seconds at Megahertz.
double SecondsOfRun(RunTicks Ticks, double Megahertz);

} // namespace vexmor::log

#endif // VEXMOR_LOG_RECORD_RUN_RECORD_H
