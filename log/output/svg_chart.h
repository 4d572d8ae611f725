//===- log/output/svg_chart.h - The run as a picture ------------*- C++ -*-===//
//
// The current figure of each pass and the running average over the run's
// time, on a left axis in instructions per tick from 0 and a right axis in
// the core clock a figure implies (a lower bound: its time includes time
// off a CPU), the median figure a dashed line; with the passes' accounts,
// a band under the plot coloured by what took the most of the time lost
// below the median figure. A run of a few passes marks each; a run too long
// to keep every pass draws, per bin of passes, the band from the 5th to the
// 95th percentile, its median as the line, and its lowest and highest as
// faint dots. Time is in seconds, or for a long run in minutes and hours.
// Every text is laid out by its width in the widest common sans-serif
// fonts (see ChartTextWidth): the legends wrap onto rows of their own, and
// a text still too wide is squeezed to fit. Its <title> and <desc> say
// what it shows in words. The parts a reader may look for carry ids: the
// plot's frame "frame", the lines "current", "average" and "median", the
// marks "current-marks", a long run's band "current-band" and dots
// "current-extremes", the median's label "median-label" (on a white box,
// "median-box", placed where the fewest points lie), the tick labels
// "time-ticks", "figure-ticks" and "clock-ticks" (each figure or clock
// label's y is its tick's), the axes' titles "time-title", "figure-title",
// "clock-title" and "clock-rate", the legend of the lines "legend", the
// band's coloured stretches "lost-band" and its legend "lost-legend" (its
// heading, then a solid square in each colour before its cause's name),
// then "lost-shading"; a failed run's subtitle says so in a tspan
// "verdict".
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_SVG_CHART_H
#define VEXMOR_LOG_OUTPUT_SVG_CHART_H

#include "log/output/chart_series.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

inline constexpr int ChartWidth = 960;
inline constexpr int ChartHeight = 600;

struct ChartLabels {
  std::string Host;         ///< the machine's name
  std::string Processor;    ///< the processor's brand string
  std::string Date;         ///< when the run was recorded
  double CounterMhz = 0;    ///< the counter's rate the chart is drawn at; > 0
  double PerCycle = 0;      ///< instructions taken to retire per core cycle
  std::uint64_t Passes = 0; ///< the run's passes, drawn or not
  /// The median figure, drawn as a line; none without a finite figure.
  std::optional<double> Median;
  /// The parts of the band's accounts the system tells.
  PartsTold Told;
  /// How the run ended when it failed (the summary's "Run ended"); empty
  /// for a run recorded whole.
  std::string Failed;
};

/// How wide Text (UTF-8) is at FontSize, at most, in DejaVu Sans and
/// Liberation Sans, the widest common sans-serif fonts; any other
/// character taken as an em. The chart lays out its texts by it.
double ChartTextWidth(std::string_view Text, double FontSize = 12,
                      bool Bold = false);

/// The chart of a run as an SVG document. Time is the points' ticks at
/// CounterMhz; the core clock a figure implies is figure x CounterMhz /
/// PerCycle. Texts of any bytes are fine: they are escaped, and what XML
/// cannot hold is replaced. Band: the band's stretches (see LostBand), none
/// for a run without accounts, which has no band.
std::string DrawChart(const ChartSeries &Current, const ChartSeries &Average,
                      const ChartLabels &Labels,
                      const std::vector<BandSpan> *Band = nullptr);

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_SVG_CHART_H
