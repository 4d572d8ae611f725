//===- log/record/counter_rate.h - The counter's rate -----------*- C++ -*-===//
//
// vexmor counts time-stamp-counter ticks; seconds and clock rates need the
// counter's rate. It is measured here against the system's monotonic clock
// that no time adjustment bends (Clock::Raw: CLOCK_MONOTONIC_RAW, or
// QueryPerformanceCounter on Windows): one reading of
// both when vexmor-log starts, one each time input arrives, and the rate is
// the counter's ticks between the first and the latest reading over the
// nanoseconds between them, so it is refined over the whole run. A reading
// is the clock read between two counter reads, the counter taken at their
// middle.
//
// This is the counter's rate, not the core's clock: on current processors
// the counter runs at a fixed rate whatever the core does.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RECORD_COUNTER_RATE_H
#define VEXMOR_LOG_RECORD_COUNTER_RATE_H

#include <cstdint>

namespace vexmor::log {

struct ClockReading {
  std::int64_t Ticks = 0;       ///< the time-stamp counter
  std::int64_t Nanoseconds = 0; ///< the monotonic clock
};

/// The counter and the Raw clock, read together.
ClockReading ReadClocks();

/// Ticks of a counter running at Megahertz, in seconds; 0 without a rate.
inline double SecondsOfTicks(double Ticks, double Megahertz) {
  return Megahertz > 0 ? Ticks / (Megahertz * 1e6) : 0;
}

/// The shortest stretch a measured rate is taken over: before it, the rate
/// is not used.
inline constexpr std::int64_t MinRateSpanNanoseconds = 100'000'000;

class CounterRate {
public:
  /// Adds a reading; the first is where the measurement starts.
  void Add(const ClockReading &Reading);

  /// Counter ticks per microsecond; 0 before two readings MinRateSpan
  /// apart, or when the counter did not go forward.
  double Megahertz() const;
  /// Nanoseconds between the first and the latest reading.
  std::int64_t SpanNanoseconds() const;
  /// Nanoseconds still to wait before the span is long enough; 0 when it
  /// is (and before the first reading).
  std::int64_t WaitNeeded() const;

private:
  bool Started = false;
  ClockReading First;
  ClockReading Latest;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RECORD_COUNTER_RATE_H
