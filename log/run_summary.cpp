//===- log/run_summary.cpp - The run in a few lines -----------------------===//

#include "log/run_summary.h"

#include "log/fixed_text.h"
#include "log/log_system.h"

#include <algorithm>
#include <cmath>

namespace vexmor::log {
namespace {

/// A number of the summary, or what stands for one past a double's range.
std::string Shown(double Value, int Decimals) {
  const std::string Text = FixedText(Value, Decimals);
  // An empty text from FixedText, for a value it cannot print, becomes this placeholder rather
  // than a blank field.
  return Text.empty() ? "(too large to represent)" : Text;
}

std::string FigureText(double Value) { return FloatToGeneralText(Value, '.'); }

// Joins with "; " what the figures leave out: the bytes of a cut-short last line and the passes
// that gave no count; "nothing" when both are zero.
std::string LeftOut(const RunEnd &End) {
  std::string Out;
  if (End.CutShortBytes > 0)
    Out += "the last line, cut short (" + std::to_string(End.CutShortBytes) +
           " bytes)";
  if (const std::uint64_t Uncounted = End.Record->Uncounted())
    Out += (Out.empty() ? "" : "; ") + std::to_string(Uncounted) +
           " passes from the time, their figure 0 or NAN giving no count";
  return Out.empty() ? "nothing" : Out;
}

} // namespace

namespace {

using FigureAt = std::deque<double>::iterator;

/// Where the nearest-rank percentile Percent of Count figures stands once
/// they are sorted: the smallest figure with at least Percent of them at
/// or below it.
std::ptrdiff_t RankIndex(std::size_t Count, int Percent) {
  // With Count 20 at 95, ceil(19.0) = 19 gives index 18; at 0 the rank 0 is raised to 1, giving
  // index 0. Count must be above 0 for the index to name a figure.
  const auto Rank = static_cast<std::size_t>(
      std::ceil(Percent * static_cast<double>(Count) / 100.0));
  return static_cast<std::ptrdiff_t>(std::max<std::size_t>(Rank, 1) - 1);
}

/// The figure that stands At once [First, Last) is sorted.
double FigureAtRank(const FigureAt &First, const FigureAt &At,
                    const FigureAt &Last) {
  // Reorders the range in place: figures at or below *At end up before it and figures at or above
  // it after it, with neither side sorted.
  std::nth_element(First, At, Last);
  return *At;
}

} // namespace

// Leaves Figures reordered, and needs at least one figure.
double NearestRank(std::deque<double> &Figures, int Percent) {
  const FigureAt At = Figures.begin() + RankIndex(Figures.size(), Percent);
  return FigureAtRank(Figures.begin(), At, Figures.end());
}

FigureSpread SpreadOf(std::deque<double> &Figures) {
  const std::size_t Count = Figures.size();
  const FigureAt First = Figures.begin(), Last = Figures.end();
  // The median is taken first, over the whole deque; its partition lets P5 search only [First,
  // Median] and P95 only [Median, Last), because their ranks never pass the median's.
  const FigureAt Median = First + RankIndex(Count, 50);
  FigureSpread Out;
  Out.Median = FigureAtRank(First, Median, Last);
  // Below the median now stand only figures at or below it, above it only
  // figures at or above it.
  const FigureAt P5 = First + RankIndex(Count, 5);
  Out.P5 = FigureAtRank(First, P5, Median + 1);
  // After the P5 selection, every figure before P5 is at or below it, so the minimum lies in
  // [First, P5].
  Out.Min = *std::min_element(First, P5 + 1);
  const FigureAt P95 = First + RankIndex(Count, 95);
  Out.P95 = FigureAtRank(Median, P95, Last);
  // Likewise, every figure after P95 is at or above it, so the maximum lies in [P95, Last).
  Out.Max = *std::max_element(P95, Last);
  return Out;
}

Status SummaryOutput::Pass(const PassRow &Row) {
  // A non-finite figure still counts as a pass in the record but stays out of the ranking; the
  // last average is replaced on every pass.
  if (std::isfinite(Row.Current.Value))
    Finite.push_back(Row.Current.Value);
  LastAverage = Row.Average;
  return Status::Ok();
}

RunSummary SummaryOutput::Summarise(const RunEnd &End) {
  RunSummary Out;
  // The pass count and the time come from the record, so they include the passes that Finite left
  // out.
  Out.Passes = End.Record->Passes();
  Out.CounterMhz = End.CounterMhz;
  Out.Seconds = SecondsOfRun(End.Record->TotalTicks(), End.CounterMhz);
  if (LastAverage)
    Out.LastAverage = LastAverage->Text();
  // With no finite figure, Spread stays empty and the text leaves out the figure, average and
  // clock lines.
  if (Finite.empty())
    return Out;
  const FigureSpread Spread = SpreadOf(Finite);
  Out.Spread = Spread;
  // The clock estimate comes from the median figure, at the counter's final rate.
  Out.MedianCoreMhz = End.Record->CoreMhz(Spread.Median, End.CounterMhz);
  return Out;
}

std::string SummaryText(const RunSummary &Summary, const RunEnd &End) {
  std::string Text = "Passes:         " + std::to_string(Summary.Passes) +
                     "\n" + "Duration:       " + Shown(Summary.Seconds, 3) +
                     " s (the sum of the passes' ticks)\n" +
                     "Counter rate:   " + Shown(Summary.CounterMhz, 3) +
                     " MHz, " + End.RateSource + "\n";
  if (const auto &Spread = Summary.Spread) {
    Text += "Current figure: min " + FigureText(Spread->Min) + "  p5 " +
            FigureText(Spread->P5) + "  median " + FigureText(Spread->Median) +
            "  p95 " + FigureText(Spread->P95) + "  max " +
            FigureText(Spread->Max) + "\n";
    Text += "Last average:   " + Summary.LastAverage + "\n";
    // MHz over 1000: a median estimate of 3600 MHz prints as 3.600 GHz.
    Text += "Core clock:     " + Shown(Summary.MedianCoreMhz / 1000, 3) +
            " GHz, the median estimate, if " +
            ShortestText(End.Record->InstructionsPerCycle()) +
            " instructions retire per core cycle (--per-cycle)\n";
  }
  Text += "Run ended:      " + End.Ended + "\n";
  Text += "Left out:       " + LeftOut(End) + "\n";
  return Text;
}

Status SummaryOutput::End(const RunEnd &End) {
  const std::string Text = SummaryText(Summarise(End), End);
  const WriteResult Wrote = WriteAll(To, Text.data(), Text.size());
  // The message names standard output for descriptor 1 and standard error for any other.
  return Wrote.Error == 0
             ? Status::Ok()
             : ErrnoFailure(To == 1 ? "cannot write the summary to standard "
                                      "output"
                                    : "cannot write the summary to standard "
                                      "error",
                            Wrote.Error);
}

} // namespace vexmor::log
