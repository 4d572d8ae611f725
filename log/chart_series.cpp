//===- log/chart_series.cpp - A chart's points in bounded memory ----------===//

#include "log/chart_series.h"

#include <cmath>

namespace vexmor::log {

// Merging pairs must leave no bin alone.
static_assert(MaxBins % 2 == 0);

ChartSeries::Bin ChartSeries::Merged(const Bin &Earlier, const Bin &Later) {
  // On a tie the earlier lowest and the later highest stay: two passes in a
  // bin are then both kept, whatever their figures.
  const bool LowFromLater = Later.Low.Figure < Earlier.Low.Figure;
  const bool HighFromLater = Later.High.Figure >= Earlier.High.Figure;
  Bin Out;
  Out.Low = LowFromLater ? Later.Low : Earlier.Low;
  Out.High = HighFromLater ? Later.High : Earlier.High;
  Out.Count = Earlier.Count + Later.Count;
  if (LowFromLater == HighFromLater)
    Out.LowFirst = (LowFromLater ? Later : Earlier).LowFirst;
  else
    Out.LowFirst = HighFromLater;
  return Out;
}

void ChartSeries::MergePairs() {
  const std::size_t Half = Bins.size() / 2;
  for (std::size_t I = 0; I < Half; ++I)
    Bins[I] = Merged(Bins[2 * I], Bins[2 * I + 1]);
  Bins.resize(Half);
  BinWidth *= 2;
}

void ChartSeries::Add(double Ticks, double Figure) {
  if (!std::isfinite(Ticks) || !std::isfinite(Figure))
    return;
  const Bin One{{Ticks, Figure}, {Ticks, Figure}, true, 1};
  if (!Bins.empty() && Bins.back().Count < BinWidth) {
    Bins.back() = Merged(Bins.back(), One);
    return;
  }
  if (Bins.size() == MaxBins)
    MergePairs();
  Bins.push_back(One);
}

std::vector<ChartPoint> ChartSeries::Points() const {
  std::vector<ChartPoint> Out;
  Out.reserve(2 * Bins.size());
  for (const Bin &Of : Bins) {
    if (Of.Count == 1) {
      Out.push_back(Of.Low);
      continue;
    }
    Out.push_back(Of.LowFirst ? Of.Low : Of.High);
    Out.push_back(Of.LowFirst ? Of.High : Of.Low);
  }
  return Out;
}

} // namespace vexmor::log
