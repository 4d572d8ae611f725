//===- log/run_record.h - The passes of one run -----------------*- C++ -*-===//
//
// Every pass as it arrives, with what it implies: its ticks, the time at its
// end (the sum of the ticks so far over the counter's rate) and the
// estimated core clock. The estimate takes PerCycle instructions to retire
// in each core cycle (6: one iteration of the six-instruction loop a
// cycle): figure x counter rate / PerCycle. It is only as good as that
// assumption; perf stat measures the real thing where it can.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RUN_RECORD_H
#define VEXMOR_LOG_RUN_RECORD_H

#include "log/pass_figures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexmor::log {

struct PassRow {
  std::uint64_t Pass = 0; ///< from 1
  double Seconds = 0;     ///< at the pass's end
  std::optional<std::int64_t> Ticks;
  Figure Current;
  Figure Average;
  double CounterMhz = 0; ///< the rate this row used
  double CoreMhz = 0;    ///< the estimated core clock
};

class RunRecord {
public:
  explicit RunRecord(double InstructionsPerCycle)
      : PerCycle(InstructionsPerCycle) {}

  /// Adds the next pass, at the counter rate CounterMhz.
  const PassRow &Add(Figure Current, Figure Average, double CounterMhz);

  const std::vector<PassRow> &Rows() const { return Passes; }
  std::int64_t TotalTicks() const { return Total; }
  double InstructionsPerCycle() const { return PerCycle; }

  /// The core clock a figure implies at the counter rate CounterMhz.
  double CoreMhz(double Figure, double CounterMhz) const {
    return Figure * CounterMhz / PerCycle;
  }

private:
  double PerCycle;
  std::vector<PassRow> Passes;
  std::int64_t Total = 0;
};

/// The run in a few numbers, at the counter's final rate.
struct RunSummary {
  std::size_t Passes = 0;
  double Seconds = 0;
  double CounterMhz = 0;
  /// The current figure's minimum, 5th percentile, median, 95th percentile
  /// and maximum, by nearest rank over the passes with a finite figure;
  /// each is one of the figures as printed.
  std::vector<Figure> Spread;
  std::string LastAverage;
  double MedianCoreMhz = 0;
};

inline constexpr int SpreadPercentiles[] = {0, 5, 50, 95, 100};

RunSummary Summarise(const RunRecord &Record, double CounterMhz);

} // namespace vexmor::log

#endif // VEXMOR_LOG_RUN_RECORD_H
