//===- log/chart_series.h - A chart's points in bounded memory --*- C++ -*-===//
//
// A series keeps what its line needs, in memory bounded whatever the run's
// length: while the passes are few, every one; past that, bins of an equal
// count of passes, each keeping only its lowest and its highest point, so
// that a dip never disappears. When every bin is full, neighbours merge
// pairwise into bins twice as wide.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_CHART_SERIES_H
#define VEXMOR_LOG_CHART_SERIES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexmor::log {

inline constexpr std::size_t MaxBins = 1000;

struct ChartPoint {
  double Ticks;  ///< the run's total ticks at the pass's end
  double Figure; ///< the pass's figure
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

private:
  /// Passes in a row, of which the lowest and the highest are kept; with
  /// Count 1 they are the same point.
  struct Bin {
    ChartPoint Low;
    ChartPoint High;
    bool LowFirst;
    std::uint64_t Count;
  };
  static Bin Merged(const Bin &Earlier, const Bin &Later);
  void MergePairs();

  std::vector<Bin> Bins;
  std::uint64_t BinWidth = 1; ///< the passes a full bin holds
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_CHART_SERIES_H
