//===- log/output/run_summary.h - The run in a few lines --------*- C++ -*-===//
//
// The summary written at the end: the passes and their time, the counter's
// rate, the spread of the current figure, the last average, the core clock,
// how the run ended, what was left out, a line of advice and where each
// file went; with --run, where the passes' time went, with each part's
// share, what the passes below the median figure lost and the processor's
// own counts. The core clock is the passes' cycles over their time on a
// CPU where they have accounts; elsewhere it is the median figure's
// estimate, over all the ticks, so a lower bound. It keeps one double a
// pass (the current figure, for the percentiles), in a deque so that
// growing never copies the run, and 24 bytes more a pass with an account
// (see lost_time.h). Its lines fit the width it is given, never broken
// inside a word.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_RUN_SUMMARY_H
#define VEXMOR_LOG_OUTPUT_RUN_SUMMARY_H

#include "log/output/run_output.h"
#include "log/record/lost_time.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vexmor::log {

/// The current figure's spread, by nearest rank over the passes with a
/// finite figure.
struct FigureSpread {
  double Min = 0, P5 = 0, Median = 0, P95 = 0, Max = 0;
};

/// Where the passes' time went, by their accounts.
struct TimeAccounted : AccountTotals {
  std::uint64_t Without = 0; ///< passes with none
  /// Of those, the first ones, before the first reading, and the last
  /// ones with their ticks, after the last account.
  std::uint64_t FirstWithout = 0, LastWithout = 0;
  /// Below the median figure; none without one.
  std::optional<LostTotal> Lost;
};

struct RunSummary {
  std::uint64_t Passes = 0;
  double Seconds = 0;
  double CounterMhz = 0;
  std::optional<FigureSpread> Spread; ///< none without a finite figure
  std::string LastAverage;            ///< as printed, with a full stop
  double MedianCoreMhz = 0;
  std::optional<TimeAccounted> Accounted; ///< none without an account
};

/// The nearest-rank percentile Percent of Figures, which it reorders; at
/// least one figure.
double NearestRank(std::deque<double> &Figures, int Percent);

/// The spread of Figures by nearest rank, which it reorders; at least one
/// figure. The median first: the lower percentiles are then found below
/// it and the higher above, so a long run is gone through about twice, not
/// five times.
FigureSpread SpreadOf(std::deque<double> &Figures);

/// The summary's widest line, whatever the terminal's width.
inline constexpr std::size_t SummaryColumns = 80;

class SummaryOutput final : public RunOutput {
public:
  /// Writes to Descriptor (standard output, or standard error when an
  /// output file takes standard output) in lines of Columns at most, 80
  /// where it is 0 or more.
  explicit SummaryOutput(int Descriptor, std::size_t Columns = SummaryColumns)
      : To(Descriptor), Width(Columns) {}
  Status Pass(const PassRow &Row) override;
  Status End(const RunEnd &End) override;

  /// The summary of the passes so far (reorders the figures kept).
  RunSummary Summarise(const RunEnd &End);

  /// The median of the current figures so far, by nearest rank; none
  /// without a finite one. The chart measures its lost time against it.
  std::optional<double> MedianFigure();

  /// The spread of the figures so far, found once after the last pass for
  /// the summary, the chart's median and the metrics; none without a
  /// finite one.
  const std::optional<FigureSpread> &Spread();

private:
  void Account(const PassRow &Row);

  int To;
  std::size_t Width;
  std::deque<double> Finite;
  std::optional<FigureSpread> Found;
  bool SpreadFound = false; ///< Found is of every pass so far
  std::optional<Figure> LastAverage;
  TimeAccounted Accounts;
  std::uint64_t Rows = 0;
  std::uint64_t FirstCovered = 0; ///< the first pass an account covers
  /// Passes with their ticks since the last an account covers.
  std::uint64_t TimedSinceCovered = 0;
  PassLosses Losses;
};

/// The summary's text, a field a line or more, in lines of Columns at
/// most (80 where it is 0 or more): below 60 each label stands on a line
/// of its own. A word longer than a line (a path) stands alone on one, as
/// it is, never broken.
std::string SummaryText(const RunSummary &Summary, const RunEnd &End,
                        std::size_t Columns = SummaryColumns);

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_RUN_SUMMARY_H
