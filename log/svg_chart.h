//===- log/svg_chart.h - The run as a picture -------------------*- C++ -*-===//
//
// The current figure of each pass and the running average over the run's
// time, on a left axis in instructions per tick and a right axis in the
// estimated core clock. A long run is drawn from at most MaxBins bins a
// series, each keeping its lowest and its highest point, so that a dip
// stays visible however many passes share a bin.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SVG_CHART_H
#define VEXMOR_LOG_SVG_CHART_H

#include "log/run_record.h"

#include <string>

namespace vexmor::log {

inline constexpr int ChartWidth = 960;
inline constexpr int ChartHeight = 540;
inline constexpr std::size_t MaxBins = 1000;

struct ChartLabels {
  std::string Processor; ///< the processor's brand string
  std::string Date;      ///< when the run was recorded
  double CounterMhz = 0; ///< the counter's rate the chart is drawn at
};

/// The chart of Record as an SVG document.
std::string DrawChart(const RunRecord &Record, const ChartLabels &Labels);

} // namespace vexmor::log

#endif // VEXMOR_LOG_SVG_CHART_H
