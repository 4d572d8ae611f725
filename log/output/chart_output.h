//===- log/output/chart_output.h - The chart, drawn at the end --*- C++ -*-===//
//
// Keeps each series' bins as the passes come (see chart_series.h), and the
// band's of lost time, and at the end draws the chart at the counter's
// final rate and writes it whole: a reader never sees half of it. The band
// is measured against the median figure, which the summary keeps. The
// machine it names is this one at the run's end, or the one given (a chart
// redrawn from a run kept elsewhere).
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_CHART_OUTPUT_H
#define VEXMOR_LOG_OUTPUT_CHART_OUTPUT_H

#include "log/output/chart_series.h"
#include "log/output/run_output.h"
#include "log/output/run_summary.h"
#include "log/system/output_file.h"

#include <optional>
#include <string>

namespace vexmor::log {

/// The processor's brand string, from CPUID; "an unnamed processor" when
/// it has none.
std::string ProcessorBrand();

/// The date and time now, in UTC: "2026-12-12 18:10 UTC".
std::string DateNow();

/// The machine a chart names, and when its run was recorded.
struct ChartMachine {
  std::string Host;
  std::string Processor; ///< its brand string
  std::string Date;
};

/// This machine now: its host name (gethostname; "an unnamed host" when it
/// has none), ProcessorBrand() and DateNow().
ChartMachine ThisMachine();

class ChartOutput final : public RunOutput {
public:
  /// Figures: the run's summary, for the median figure; none draws no
  /// median and no band. Machine: none names this one at the end.
  explicit ChartOutput(OutputTarget Into, SummaryOutput *Figures = nullptr,
                       std::optional<ChartMachine> Named = std::nullopt)
      : Target(std::move(Into)), Summary(Figures), Machine(std::move(Named)) {}
  Status Pass(const PassRow &Row) override;
  Status End(const RunEnd &End) override;

private:
  OutputTarget Target;
  SummaryOutput *Summary;
  std::optional<ChartMachine> Machine;
  ChartSeries Current, Average;
  LostBand Band;
  PartsTold Told;       ///< by every account
  double LastTicks = 0; ///< the previous pass's end
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_CHART_OUTPUT_H
