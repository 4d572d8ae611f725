//===- log/output/chart_series.h - A chart's points, bounded ----*- C++ -*-===//
//
// A series keeps what its line needs, in memory bounded whatever the run's
// length: while the passes are few, every one; past that, bins of an equal
// count of passes, each keeping its lowest and its highest point, so that a
// dip never disappears, and a summary of its figures (at most SketchSize
// of them, weighted) from which its percentiles follow, so that a long run
// draws as its usual band with its dips below, not as a wall from its
// lowest to its highest. When every bin is full, neighbours merge pairwise
// into bins twice as wide; the bin being filled is built of equal halves
// too, so that a summary only ever merges with one of its own size, and its
// percentiles stay within a few ranks of the passes'. The band of lost time
// under the plot is binned the same way, each bin keeping its passes' time by
// its parts.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_CHART_SERIES_H
#define VEXMOR_LOG_OUTPUT_CHART_SERIES_H

#include "log/record/lost_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexmor::log {

inline constexpr std::size_t MaxBins = 1000;
// Merging pairs must leave no bin alone.
static_assert(MaxBins % 2 == 0);

/// Adds One, a bin of one pass, to Bins of Width passes each, at most
/// MaxBins of them: into the last while it is not full; when every bin is
/// full, neighbours merge pairwise first and Width doubles. Merged(Earlier,
/// Later) is the two as one bin; a bin counts its passes in Count.
template <typename Bin, typename MergeFunction>
void AddToBins(std::vector<Bin> &Bins, std::uint64_t &Width, const Bin &One,
               MergeFunction Merged) {
  if (!Bins.empty() && Bins.back().Count < Width) {
    Bins.back() = Merged(Bins.back(), One);
    return;
  }
  if (Bins.size() == MaxBins) {
    const std::size_t Half = Bins.size() / 2;
    for (std::size_t I = 0; I < Half; ++I)
      Bins[I] = Merged(Bins[2 * I], Bins[2 * I + 1]);
    Bins.resize(Half);
    Width *= 2;
  }
  Bins.push_back(One);
}

struct ChartPoint {
  double Ticks;  ///< the run's total ticks at the pass's end
  double Figure; ///< the pass's figure
};

/// Figures a bin's summary keeps: exact up to this many passes, past it
/// the figures at evenly spaced ranks.
inline constexpr std::size_t SketchSize = 32;

/// Passes in a row of a series, as a long run's chart draws them.
struct ChartBin {
  double FirstTicks;   ///< the first pass's end
  double LastTicks;    ///< the last pass's end
  std::uint64_t Count; ///< its passes
  double Lowest;
  double Highest;
  double Low;    ///< the 5th percentile of its figures
  double Median; ///< their median
  double High;   ///< their 95th percentile
};

class ChartSeries {
public:
  ChartSeries() { Bins.reserve(MaxBins); }

  /// Adds the next pass. A point that is not finite (an INF or NAN figure)
  /// is not drawn and not kept.
  void Add(double Ticks, double Figure);

  /// The points to draw, in the order they came: every pass while there are
  /// at most 2 x MaxBins; past that, each bin's lowest and highest point.
  std::vector<ChartPoint> Points() const;

  /// Whether Points() is every pass that was added.
  bool EveryPass() const { return BinWidth <= 2; }

  /// The passes in bins of at least MinCount passes each (the kept bins,
  /// neighbours merged as needed; the last may hold fewer), in order.
  std::vector<ChartBin> Binned(std::uint64_t MinCount) const;

private:
  /// A figure standing for Weight of a bin's passes.
  struct Ranked {
    double Figure;
    double Weight;
  };
  /// Passes in a row, of which the lowest and the highest are kept; with
  /// Count 1 they are the same point. Sketch holds Kept figures in
  /// ascending order, their weights summing to Count.
  struct Bin {
    ChartPoint Low;
    ChartPoint High;
    bool LowFirst;
    std::uint64_t Count;
    double FirstTicks, LastTicks;
    std::uint32_t Kept;
    std::array<Ranked, SketchSize> Sketch;
  };
  static ChartBin Summarised(const Bin &Of);
  static Bin TreeMerged(const Bin *First, std::size_t Count);
  /// The tail's passes as one bin; none without a tail.
  std::optional<Bin> TailBin() const;
  static Bin Merged(const Bin &Earlier, const Bin &Later);

  std::vector<Bin> Bins; ///< full ones
  /// The passes since the last full bin, in bins of falling powers of two.
  std::vector<Bin> Tail;
  std::uint64_t BinWidth = 1; ///< the passes a full bin holds
};

/// A stretch of the run, what took the most of the time it lost, and how
/// much it lost.
struct BandSpan {
  double StartTicks;
  double EndTicks;
  LostCause Cause;
  double Share; ///< of the stretch's time (with an account), lost
};

/// The band of lost time: every pass's stretch of the run, and with its
/// account its time by its parts, in bins as a series keeps its points.
/// The median is known only at the end: each bin keeps sums from which its
/// lost time follows for any median (see PassesTime), its passes taken
/// together.
class LostBand {
public:
  LostBand() { Bins.reserve(MaxBins); }

  /// Adds the next pass, Row, which started at StartTicks of the run. An
  /// account covers its passes together, in one bin; a pass with none adds
  /// only its stretch, and before the first account, nothing.
  void Add(const PassRow &Row, double StartTicks);

  /// Whether some pass had an account.
  bool Accounted() const { return AnyAccount; }

  /// The bins that lost time below Median, each with the cause that took
  /// the most of it, in the order they came.
  std::vector<BandSpan> Spans(double Median) const;

private:
  struct Bin {
    double Start;
    double End;
    PassesTime Time;
    std::uint64_t Count;
  };
  static Bin Merged(const Bin &Earlier, const Bin &Later);

  std::vector<Bin> Bins;
  std::uint64_t BinWidth = 1;
  bool AnyAccount = false;
  AccountCover Cover;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_CHART_SERIES_H
