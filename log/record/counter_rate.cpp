//===- log/record/counter_rate.cpp - The time-stamp counter's rate --------===//

#include "log/record/counter_rate.h"

#include "log/system/log_system.h"

#include <algorithm>

namespace vexmor::log {

ClockReading ReadClocks() {
  const std::int64_t Before = CounterNow();
  const std::int64_t Now = ClockNanoseconds(Clock::Raw);
  const std::int64_t After = CounterNow();
  return {Before + (After - Before) / 2, Now};
}

void CounterRate::Add(const ClockReading &Reading) {
  if (!Started)
    First = Reading;
  Started = true;
  Latest = Reading;
}

std::int64_t CounterRate::SpanNanoseconds() const {
  return Latest.Nanoseconds - First.Nanoseconds;
}

std::int64_t CounterRate::WaitNeeded() const {
  return Started ? std::max<std::int64_t>(0, MinRateSpanNanoseconds -
                                                 SpanNanoseconds())
                 : 0;
}

double CounterRate::Megahertz() const {
  const std::int64_t Span = SpanNanoseconds();
  const std::int64_t Ticks = Latest.Ticks - First.Ticks;
  if (Span < MinRateSpanNanoseconds || Ticks <= 0)
    return 0;
  return static_cast<double>(Ticks) * 1e3 / static_cast<double>(Span);
}

} // namespace vexmor::log
