//===- log/output/chart_series.cpp - A chart's points in bounded memory ---===//

#include "log/output/chart_series.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vexmor::log {
namespace {

/// The figure at Rank (0 to 1) of Count weighted figures in ascending
/// order, by nearest rank: the first whose weight, with those before it,
/// reaches Rank of them all. A figure of a pass, never one between two: a
/// dip is not smeared into the passes next to it.
template <typename RankedFigure>
double FigureAtRank(const RankedFigure *Figures, std::size_t Count,
                    double Rank) {
  double Total = 0;
  for (std::size_t I = 0; I < Count; ++I)
    Total += Figures[I].Weight;
  const double Wanted = Rank * Total;
  double Reached = 0;
  for (std::size_t I = 0; I + 1 < Count; ++I) {
    Reached += Figures[I].Weight;
    if (Reached >= Wanted)
      return Figures[I].Figure;
  }
  return Figures[Count - 1].Figure;
}

} // namespace

ChartSeries::Bin ChartSeries::Merged(const Bin &Earlier, const Bin &Later) {
  // On a tie the earlier lowest and the later highest stay: two passes in a
  // bin are then both kept, whatever their figures.
  const bool LowFromLater = Later.Low.Figure < Earlier.Low.Figure;
  const bool HighFromLater = Later.High.Figure >= Earlier.High.Figure;
  Bin Out;
  Out.Low = LowFromLater ? Later.Low : Earlier.Low;
  Out.High = HighFromLater ? Later.High : Earlier.High;
  Out.Count = Earlier.Count + Later.Count;
  Out.FirstTicks = Earlier.FirstTicks;
  Out.LastTicks = Later.LastTicks;
  if (LowFromLater == HighFromLater)
    Out.LowFirst = (LowFromLater ? Later : Earlier).LowFirst;
  else
    Out.LowFirst = HighFromLater;
  // Both summaries in one order; past SketchSize, the figures at evenly
  // spaced ranks of the two, each for an equal share of the passes.
  std::array<Ranked, 2 * SketchSize> Both;
  const auto BothEnd = std::merge(
      Earlier.Sketch.begin(), Earlier.Sketch.begin() + Earlier.Kept,
      Later.Sketch.begin(), Later.Sketch.begin() + Later.Kept, Both.begin(),
      [](const Ranked &A, const Ranked &B) { return A.Figure < B.Figure; });
  const auto Count = static_cast<std::size_t>(BothEnd - Both.begin());
  if (Count <= SketchSize) {
    std::copy(Both.begin(), BothEnd, Out.Sketch.begin());
    Out.Kept = static_cast<std::uint32_t>(Count);
    return Out;
  }
  // Of two equal summaries, every other figure: the lower of each pair at
  // one level of merging, the higher at the next, so that neither way
  // gains on the other.
  const double Phase = std::bit_width(Out.Count) % 2 ? 0.25 : 0.75;
  const double Share = static_cast<double>(Out.Count) / SketchSize;
  for (std::size_t I = 0; I < SketchSize; ++I)
    Out.Sketch[I] = {
        FigureAtRank(Both.data(), Count,
                     (static_cast<double>(I) + Phase) / SketchSize),
        Share};
  Out.Kept = SketchSize;
  return Out;
}

void ChartSeries::Add(double Ticks, double Figure) {
  if (!std::isfinite(Ticks) || !std::isfinite(Figure))
    return;
  // A full series makes room, by halving, before a pass starts a new bin.
  if (Tail.empty() && Bins.size() == MaxBins) {
    for (std::size_t I = 0; I < MaxBins / 2; ++I)
      Bins[I] = Merged(Bins[2 * I], Bins[2 * I + 1]);
    Bins.resize(MaxBins / 2);
    BinWidth *= 2;
  }
  Bin Carry{{Ticks, Figure}, {Ticks, Figure}, true, 1, Ticks, Ticks, 1, {}};
  Carry.Sketch[0] = {Figure, 1};
  // The tail counts in binary: only equal summaries merge.
  while (!Tail.empty() && Tail.back().Count == Carry.Count) {
    Carry = Merged(Tail.back(), Carry);
    Tail.pop_back();
  }
  if (Carry.Count == BinWidth)
    Bins.push_back(Carry);
  else
    Tail.push_back(Carry);
}

std::optional<ChartSeries::Bin> ChartSeries::TailBin() const {
  std::optional<Bin> Out;
  for (const Bin &Of : Tail)
    Out = Out ? Merged(*Out, Of) : Of;
  return Out;
}

ChartSeries::Bin ChartSeries::TreeMerged(const Bin *First, std::size_t Count) {
  if (Count == 1)
    return *First;
  const std::size_t Half = Count / 2;
  return Merged(TreeMerged(First, Half),
                TreeMerged(First + Half, Count - Half));
}

ChartBin ChartSeries::Summarised(const Bin &Of) {
  const auto At = [&Of](double Rank) {
    return FigureAtRank(Of.Sketch.data(), Of.Kept, Rank);
  };
  return {Of.FirstTicks,  Of.LastTicks, Of.Count, Of.Low.Figure,
          Of.High.Figure, At(0.05),     At(0.5),  At(0.95)};
}

std::vector<ChartBin> ChartSeries::Binned(std::uint64_t MinCount) const {
  // Groups of a power of two of bins, each merged as a balanced tree.
  std::size_t Group = 1;
  while (Group * BinWidth < MinCount)
    Group *= 2;
  std::vector<ChartBin> Out;
  std::size_t First = 0;
  for (; First + Group <= Bins.size(); First += Group)
    Out.push_back(Summarised(TreeMerged(&Bins[First], Group)));
  std::optional<Bin> Rest;
  if (First < Bins.size())
    Rest = TreeMerged(&Bins[First], Bins.size() - First);
  if (const std::optional<Bin> Last = TailBin())
    Rest = Rest ? Merged(*Rest, *Last) : *Last;
  if (Rest)
    Out.push_back(Summarised(*Rest));
  return Out;
}

std::vector<ChartPoint> ChartSeries::Points() const {
  std::vector<ChartPoint> Out;
  Out.reserve(2 * Bins.size() + 2);
  std::vector<Bin> All(Bins);
  if (const std::optional<Bin> Last = TailBin())
    All.push_back(*Last);
  for (const Bin &Of : All) {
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
