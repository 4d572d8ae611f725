//===- log/chart_output.h - The chart, drawn at the end ---------*- C++ -*-===//
//
// Keeps each series' bins as the passes come (see chart_series.h) and, at
// the end, draws the chart at the counter's final rate and writes it whole:
// a reader never sees half of it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_CHART_OUTPUT_H
#define VEXMOR_LOG_CHART_OUTPUT_H

#include "log/chart_series.h"
#include "log/output_file.h"
#include "log/run_output.h"

#include <string>

namespace vexmor::log {

/// The processor's brand string, from CPUID; "an unnamed processor" when
/// it has none.
std::string ProcessorBrand();

/// The date and time now, in UTC: "2026-12-12 18:10 UTC".
std::string DateNow();

class ChartOutput final : public RunOutput {
public:
  explicit ChartOutput(OutputTarget Into) : Target(std::move(Into)) {}
  Status Pass(const PassRow &Row) override;
  Status End(const RunEnd &End) override;

private:
  OutputTarget Target;
  ChartSeries Current, Average;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_CHART_OUTPUT_H
