//===- log/run_record.cpp - The passes of one run -------------------------===//

#include "log/run_record.h"

#include "log/counter_rate.h"

#include <algorithm>
#include <cmath>

namespace vexmor::log {

const PassRow &RunRecord::Add(Figure Current, Figure Average,
                              double CounterMhz) {
  PassRow Row;
  Row.Pass = Passes.size() + 1;
  Row.Ticks = TicksOfPass(Current);
  // A pass whose ticks are unknown adds nothing to Total, so its Seconds equals the previous row's
  // at the same rate.
  Total += Row.Ticks.value_or(0);
  Row.Seconds = SecondsOfTicks(static_cast<double>(Total), CounterMhz);
  Row.CounterMhz = CounterMhz;
  Row.CoreMhz = CoreMhz(Current.Value, CounterMhz);
  Row.Current = std::move(Current);
  Row.Average = std::move(Average);
  Passes.push_back(std::move(Row));
  // The row lives in Passes; as a vector element it may move on the next Add, so a caller may hold
  // this reference only until then.
  return Passes.back();
}

RunSummary Summarise(const RunRecord &Record, double CounterMhz) {
  RunSummary Summary;
  Summary.Passes = Record.Rows().size();
  Summary.CounterMhz = CounterMhz;
  Summary.Seconds =
      SecondsOfTicks(static_cast<double>(Record.TotalTicks()), CounterMhz);
  // Only finite figures are ranked, since a NaN cannot be ordered against other values.
  std::vector<const Figure *> Finite;
  for (const PassRow &Row : Record.Rows())
    if (std::isfinite(Row.Current.Value))
      Finite.push_back(&Row.Current);
  if (!Record.Rows().empty())
    Summary.LastAverage = Record.Rows().back().Average.Text;
  if (Finite.empty())
    return Summary;
  // The sort is stable, so among equal values the earliest pass's figure, with its printed text,
  // is the one picked.
  std::stable_sort(
      Finite.begin(), Finite.end(),
      [](const Figure *A, const Figure *B) { return A->Value < B->Value; });
  for (const int Percent : SpreadPercentiles) {
    // Nearest rank: the smallest figure with at least Percent of the
    // figures at or below it.
    const auto Rank = static_cast<std::size_t>(
        std::ceil(static_cast<double>(Percent) *
                  static_cast<double>(Finite.size()) / 100.0));
    // With 7 figures, 5% gives ceil(0.35) = 1, index 0, and 50% gives ceil(3.5) = 4, index 3; 0%
    // gives rank 0, raised to 1, which is the minimum.
    Summary.Spread.push_back(*Finite[std::max<std::size_t>(Rank, 1) - 1]);
  }
  // Spread[2] is the 50th percentile, and it exists because Finite is not empty here.
  Summary.MedianCoreMhz = Record.CoreMhz(Summary.Spread[2].Value, CounterMhz);
  return Summary;
}

} // namespace vexmor::log
