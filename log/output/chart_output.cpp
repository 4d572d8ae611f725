//===- log/output/chart_output.cpp - The chart, drawn at the end ----------===//

#include "log/output/chart_output.h"

#include "log/output/svg_chart.h"
#include "log/system/log_system.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace vexmor::log {

std::string ProcessorBrand() {
  // Three leaves of four registers, 48 characters in all.
  unsigned Registers[3][4] = {};
  unsigned Highest[4] = {};
  if (!Cpuid(0x80000000, Highest) || Highest[0] < 0x80000004)
    return "an unnamed processor";
  for (unsigned Leaf = 0; Leaf < 3; ++Leaf)
    Cpuid(0x80000002 + Leaf, Registers[Leaf]);
  char Brand[sizeof Registers + 1] = {};
  std::memcpy(Brand, Registers, sizeof Registers);
  const std::string Text(Brand);
  const auto First = Text.find_first_not_of(' ');
  const auto Last = Text.find_last_not_of(' ');
  return First == std::string::npos ? "an unnamed processor"
                                    : Text.substr(First, Last - First + 1);
}

std::string DateNow() {
  using namespace std::chrono;
  const auto Minutes = floor<minutes>(
      sys_time<nanoseconds>(nanoseconds(ClockNanoseconds(Clock::Wall))));
  const auto Day = floor<days>(Minutes);
  const year_month_day Date(Day);
  const hh_mm_ss<minutes> Time(Minutes - Day);
  char Text[32];
  std::snprintf(Text, sizeof Text, "%04d-%02u-%02u %02ld:%02ld UTC",
                static_cast<int>(Date.year()),
                static_cast<unsigned>(Date.month()),
                static_cast<unsigned>(Date.day()),
                static_cast<long>(Time.hours().count()),
                static_cast<long>(Time.minutes().count()));
  return Text;
}

ChartMachine ThisMachine() {
  const std::string Name = HostName();
  return {Name.empty() ? "an unnamed host" : Name, ProcessorBrand(), DateNow()};
}

Status ChartOutput::Pass(const PassRow &Row) {
  const auto Ticks = static_cast<double>(Row.EndTicks);
  Current.Add(Ticks, Row.Current.Value);
  Average.Add(Ticks, Row.Average.Value);
  Band.Add(Row, LastTicks);
  if (Row.Account)
    Told &= Row.Account->Told;
  LastTicks = Ticks;
  return Status::Ok();
}

Status ChartOutput::End(const RunEnd &End) {
  if (!(End.CounterMhz > 0))
    return Status::Failed("cannot draw the chart " + Target.Path +
                          ": the counter's rate is unknown (give --tsc-mhz)");
  const std::optional<double> Median =
      Summary ? Summary->MedianFigure() : std::nullopt;
  // The band where some pass had an account; empty without a median.
  std::optional<std::vector<BandSpan>> Lost;
  if (Summary && Band.Accounted())
    Lost = Median ? Band.Spans(*Median) : std::vector<BandSpan>();
  const ChartMachine Named = Machine ? *Machine : ThisMachine();
  const std::string Svg =
      DrawChart(Current, Average,
                {Named.Host, Named.Processor, Named.Date, End.CounterMhz,
                 End.Record->InstructionsPerCycle(), End.Record->Passes(),
                 Median, Told, End.Whole ? "" : End.Ended},
                Lost ? &*Lost : nullptr);
  return WriteWholeFile(Target, Svg);
}

} // namespace vexmor::log
