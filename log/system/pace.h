//===- log/system/pace.h - Work done at most once an interval ---*- C++ -*-===//
//
// An output that works as the passes come (the live line's redraw, the
// metrics file's rewrite) does so at most once an interval of the
// monotonic clock, the first time at once: a fast saved stream would
// otherwise make it work for every pass.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_PACE_H
#define VEXMOR_LOG_SYSTEM_PACE_H

#include "log/system/log_system.h"

#include <cstdint>
#include <optional>

namespace vexmor::log {

class Pace {
public:
  explicit Pace(std::int64_t IntervalNanoseconds)
      : Interval(IntervalNanoseconds) {}

  /// Whether the work is due now: the first time, or once the interval
  /// since it was last due is over. When it is, now is the last time.
  bool Due() {
    const std::int64_t Now = ClockNanoseconds(Clock::Monotonic);
    if (Last && Now - *Last < Interval)
      return false;
    Last = Now;
    return true;
  }

private:
  std::int64_t Interval;
  std::optional<std::int64_t> Last;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_PACE_H
