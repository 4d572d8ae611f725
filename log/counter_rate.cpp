//===- log/counter_rate.cpp - The time-stamp counter's rate ---------------===//

#include "log/counter_rate.h"

namespace vexmor::log {

// The first reading is kept as the start, and each later one only replaces Latest, so the rate
// spans the first reading to the last.
void CounterRate::Add(const ClockReading &Reading) {
  if (!Started)
    First = Reading;
  Started = true;
  Latest = Reading;
}

double CounterRate::Megahertz() const {
  const std::int64_t Nanoseconds = Latest.Nanoseconds - First.Nanoseconds;
  if (Nanoseconds <= 0)
    return 0;
  // Ticks per nanosecond times 1000 gives MHz: 3,000,000 ticks over 1,000,000 ns is 3000.
  return static_cast<double>(Latest.Ticks - First.Ticks) * 1e3 /
         static_cast<double>(Nanoseconds);
}

double CounterRate::SpanSeconds() const {
  return static_cast<double>(Latest.Nanoseconds - First.Nanoseconds) * 1e-9;
}

} // namespace vexmor::log
