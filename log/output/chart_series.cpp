//===- log/output/chart_series.cpp - A chart's points in bounded memory ---===//

#include "log/output/chart_series.h"

#include <cmath>

namespace vexmor::log {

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

void ChartSeries::Add(double Ticks, double Figure) {
  if (!std::isfinite(Ticks) || !std::isfinite(Figure))
    return;
  AddToBins(Bins, BinWidth, Bin{{Ticks, Figure}, {Ticks, Figure}, true, 1},
            Merged);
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

LostBand::Bin LostBand::Merged(const Bin &Earlier, const Bin &Later) {
  Bin Out = Earlier;
  Out.End = Later.End;
  Out.Time.Add(Later.Time);
  Out.Count += Later.Count;
  return Out;
}

void LostBand::Add(const PassRow &Row, double StartTicks) {
  const AccountCover::Taken Taken = Cover.Add(Row, StartTicks);
  // Until a pass has an account there is nothing to colour: a run without
  // accounts costs the band nothing.
  if (AnyAccount)
    for (const CoveredPass &Pass : Taken.Uncovered)
      AddToBins(Bins, BinWidth, Bin{Pass.StartTicks, Pass.EndTicks, {}, 1},
                Merged);
  if (Taken.Covered.empty())
    return;
  AnyAccount = true;
  Bin Covered{Taken.Covered.front().StartTicks,
              Taken.Covered.back().EndTicks,
              {},
              Taken.Covered.size()};
  Covered.Time.Add(Taken.Covered, *Row.Account);
  AddToBins(Bins, BinWidth, Covered, Merged);
}

std::vector<BandSpan> LostBand::Spans(double Median) const {
  std::vector<BandSpan> Out;
  for (const Bin &Of : Bins) {
    const LostSplit Lost = Of.Time.Lost(Median);
    if (const std::optional<LostCause> Cause = Lost.Largest())
      Out.push_back({Of.Start, Of.End, *Cause, Lost.Total() / Of.Time.Seconds});
  }
  return Out;
}

} // namespace vexmor::log
