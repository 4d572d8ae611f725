//===- log/record/run_record.cpp - The passes of one run ------------------===//

#include "log/record/run_record.h"

#include "log/record/counter_rate.h"

namespace vexmor::log {

double SecondsOfRun(RunTicks Ticks, double Megahertz) {
  return SecondsOfTicks(static_cast<double>(Ticks), Megahertz);
}

PassRow RunRecord::Add(const Figure &Current, const Figure &Average,
                       double CounterMhz) {
  PassRow Row;
  Row.Pass = ++Count;
  Row.Ticks = TicksOfPass(Current);
  NoCount += Row.Ticks ? 0U : 1U;
  Total += Row.Ticks.value_or(0);
  Row.EndTicks = Total;
  Row.Seconds = SecondsOfRun(Total, CounterMhz);
  Row.CounterMhz = CounterMhz;
  Row.CoreMhz = CoreMhz(Current.Value, CounterMhz);
  Row.Current = Current;
  Row.Average = Average;
  NotCounting += Row.Counts() ? 0U : 1U;
  return Row;
}

} // namespace vexmor::log
