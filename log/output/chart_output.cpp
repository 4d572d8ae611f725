//===- log/output/chart_output.cpp - The chart, drawn at the end ----------===//

#include "log/output/chart_output.h"

#include "log/output/svg_chart.h"
#include "log/system/log_system.h"

#include <cstring>
#include <ctime>

namespace vexmor::log {

std::string ProcessorBrand() {
  // Three leaves of four registers, 48 characters in all.
  unsigned Registers[3][4] = {};
  unsigned Highest[4] = {};
  if (!System().Cpuid(0x80000000, Highest) || Highest[0] < 0x80000004)
    return "an unnamed processor";
  for (unsigned Leaf = 0; Leaf < 3; ++Leaf)
    System().Cpuid(0x80000002 + Leaf, Registers[Leaf]);
  char Brand[sizeof Registers + 1] = {};
  std::memcpy(Brand, Registers, sizeof Registers);
  const std::string Text(Brand);
  const auto First = Text.find_first_not_of(' ');
  const auto Last = Text.find_last_not_of(' ');
  return First == std::string::npos ? "an unnamed processor"
                                    : Text.substr(First, Last - First + 1);
}

std::string DateNow() {
  timespec Now{};
  System().ClockGettime(CLOCK_REALTIME, &Now);
  std::tm Utc{};
  const std::time_t Seconds = Now.tv_sec;
  gmtime_r(&Seconds, &Utc);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M UTC", &Utc);
  return Text;
}

ChartMachine ThisMachine() {
  // A name of the longest length is not terminated (HOST_NAME_MAX is 64).
  char Name[65] = {};
  const bool Named = System().HostName(Name, sizeof Name - 1) == 0 && Name[0];
  return {Named ? Name : "an unnamed host", ProcessorBrand(), DateNow()};
}

Status ChartOutput::Pass(const PassRow &Row) {
  const auto Ticks = static_cast<double>(Row.EndTicks);
  Current.Add(Ticks, Row.Current.Value);
  Average.Add(Ticks, Row.Average.Value);
  Band.Add(LastTicks, Ticks, Row.Account, Row.Current.Value);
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
  const std::string Svg = DrawChart(
      Current, Average,
      {Named.Host, Named.Processor, Named.Date, End.CounterMhz,
       End.Record->InstructionsPerCycle(), End.Record->Passes(), Median},
      Lost ? &*Lost : nullptr);
  return WriteWholeFile(Target, Svg);
}

} // namespace vexmor::log
