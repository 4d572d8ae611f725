//===- tests/log/chart_series_test.cpp - The points kept of a long run ----===//
//
// A series is fed known passes, one every 1000 ticks, so that each point it
// gives back names the pass it came from.
//
//===----------------------------------------------------------------------===//

#include "log/output/chart_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

constexpr double TicksEach = 1000;

/// The ticks at the end of pass Index (from 0).
double TicksAt(std::size_t Index) {
  return static_cast<double>(Index + 1) * TicksEach;
}

ChartSeries SeriesOf(const std::vector<double> &Figures) {
  ChartSeries Series;
  for (std::size_t I = 0; I < Figures.size(); ++I)
    Series.Add(TicksAt(I), Figures[I]);
  return Series;
}

/// Figures of a steady run: a few values that repeat, ties included.
std::vector<double> SteadyFigures(std::size_t Passes) {
  std::vector<double> Figures;
  for (std::size_t I = 0; I < Passes; ++I)
    Figures.push_back(3 + static_cast<double>(I * 7919 % 13) / 100);
  return Figures;
}

TEST(ChartSeriesTest, KeepsEveryPassOfAShortRun) {
  const struct {
    std::size_t Passes;
    bool Flat; ///< every figure the same
  } Cases[] = {
      {1, false},           {2, false},           {MaxBins - 1, false},
      {MaxBins, false},     {MaxBins + 1, false}, {2 * MaxBins - 1, false},
      {2 * MaxBins, false}, {2 * MaxBins, true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Passes << " passes"
                                    << (Case.Flat ? ", all equal" : ""));
    const std::vector<double> Figures =
        Case.Flat ? std::vector<double>(Case.Passes, 3.5)
                  : SteadyFigures(Case.Passes);
    const std::vector<ChartPoint> Points = SeriesOf(Figures).Points();
    ASSERT_EQ(Points.size(), Case.Passes);
    for (std::size_t I = 0; I < Points.size(); ++I) {
      ASSERT_EQ(Points[I].Ticks, TicksAt(I)) << "point " << I;
      ASSERT_EQ(Points[I].Figure, Figures[I]) << "point " << I;
    }
  }
}

TEST(ChartSeriesTest, ALongRunKeepsItsDipAndItsPeakInBoundedPoints) {
  const struct {
    std::size_t Passes, Dip, Peak;
  } Cases[] = {
      {10 * MaxBins, 3001, 7777},
      // In one bin, the peak first: the two keep their order.
      {10 * MaxBins, 4005, 4000},
      // The dip in the last bin, still filling; the peak the first pass.
      {10 * MaxBins + 7, 10 * MaxBins + 6, 0},
      {2 * MaxBins + 1, 2 * MaxBins, 1234},
      {1'000'003, 654'321, 123'456},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << Case.Passes << " passes, the dip at " << Case.Dip
                 << ", the peak at " << Case.Peak);
    std::vector<double> Figures = SteadyFigures(Case.Passes);
    Figures[Case.Dip] = 0.5;
    Figures[Case.Peak] = 9;
    const std::vector<ChartPoint> Points = SeriesOf(Figures).Points();
    EXPECT_LE(Points.size(), 2 * MaxBins);
    bool DipKept = false, PeakKept = false;
    for (std::size_t I = 0; I < Points.size(); ++I) {
      // Each point is a pass as it came, in the order they came.
      const auto Pass = static_cast<std::size_t>(Points[I].Ticks / TicksEach);
      ASSERT_TRUE(Pass >= 1 && Pass <= Case.Passes) << Points[I].Ticks;
      ASSERT_EQ(Points[I].Figure, Figures[Pass - 1]) << "pass " << Pass;
      if (I > 0) {
        ASSERT_GT(Points[I].Ticks, Points[I - 1].Ticks) << "point " << I;
      }
      DipKept = DipKept || Pass - 1 == Case.Dip;
      PeakKept = PeakKept || Pass - 1 == Case.Peak;
    }
    EXPECT_TRUE(DipKept);
    EXPECT_TRUE(PeakKept);
  }
}

TEST(ChartSeriesTest, LeavesOutWhatIsNotFiniteWithoutTakingItsPlace) {
  // Every finite pass of a run that could keep them all, each followed by
  // one that is not: none is lost to the passes left out.
  const double NotFinite[] = {NAN, INFINITY, -INFINITY};
  ChartSeries Series;
  const std::vector<double> Figures = SteadyFigures(2 * MaxBins);
  for (std::size_t I = 0; I < Figures.size(); ++I) {
    Series.Add(TicksAt(I), Figures[I]);
    Series.Add(TicksAt(I) + 1, NotFinite[I % 3]);
    Series.Add(INFINITY, Figures[I]);
  }
  const std::vector<ChartPoint> Points = Series.Points();
  ASSERT_EQ(Points.size(), Figures.size());
  for (std::size_t I = 0; I < Points.size(); ++I) {
    ASSERT_EQ(Points[I].Ticks, TicksAt(I)) << "point " << I;
    ASSERT_EQ(Points[I].Figure, Figures[I]) << "point " << I;
  }
}

/// The figure at Rank (0 to 1) of Sorted, by nearest rank.
double AtRank(const std::vector<double> &Sorted, double Rank) {
  const auto Index = static_cast<std::size_t>(
      std::clamp(std::ceil(Rank * static_cast<double>(Sorted.size())) - 1, 0.0,
                 static_cast<double>(Sorted.size() - 1)));
  return Sorted[Index];
}

TEST(ChartSeriesTest, EachBinsPercentilesAreThoseOfItsPasses) {
  // Figures that a generator scatters over 0 to 10, for runs whose bins
  // merged their summaries once, many times, or not at all (every pass
  // kept); bins gathered to 1 (as kept) or more passes.
  const struct {
    std::size_t Passes;
    std::uint64_t MinCount;
  } Cases[] = {{40, 1},          {40, 50},    {2 * MaxBins, 50},
               {3 * MaxBins, 1}, {40'000, 1}, {40'000, 250}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << Case.Passes << " passes, bins of " << Case.MinCount << "+");
    std::vector<double> Figures;
    std::uint64_t State = 12345;
    for (std::size_t I = 0; I < Case.Passes; ++I) {
      State = State * 6364136223846793005u + 1442695040888963407u;
      Figures.push_back(static_cast<double>(State >> 40) / (1u << 24) * 10);
    }
    const std::vector<ChartBin> Bins = SeriesOf(Figures).Binned(Case.MinCount);
    ASSERT_FALSE(Bins.empty());
    EXPECT_LE(Bins.size(), MaxBins);
    std::size_t First = 0;
    for (const ChartBin &Bin : Bins) {
      // The bins follow each other, every pass in one of them.
      ASSERT_EQ(Bin.FirstTicks, TicksAt(First));
      ASSERT_EQ(Bin.LastTicks, TicksAt(First + Bin.Count - 1));
      if (&Bin != &Bins.back()) {
        ASSERT_GE(Bin.Count, Case.MinCount);
      }
      std::vector<double> Own(Figures.begin() + static_cast<long>(First),
                              Figures.begin() +
                                  static_cast<long>(First + Bin.Count));
      std::sort(Own.begin(), Own.end());
      First += Bin.Count;
      // The lowest and highest exactly; each percentile within a few
      // ranks of its own (within 5 % of them: a summary of 32 figures for
      // many).
      ASSERT_EQ(Bin.Lowest, Own.front());
      ASSERT_EQ(Bin.Highest, Own.back());
      for (const auto &[Rank, Figure] :
           {std::pair(0.05, Bin.Low), std::pair(0.5, Bin.Median),
            std::pair(0.95, Bin.High)}) {
        ASSERT_GE(Figure, AtRank(Own, Rank - 0.05)) << "pass " << First;
        ASSERT_LE(Figure, AtRank(Own, Rank + 0.05)) << "pass " << First;
      }
    }
    EXPECT_EQ(First, Case.Passes);
  }
}

TEST(ChartSeriesTest, ATwoHourRunShowsItsUsualBandItsDipsAndItsBusyStretch) {
  // 227,036 passes over 2 hours, about 8 with one pass in a hundred down
  // at 2.4, and a 10-minute stretch from the hour on where a busy loop
  // halved them. Every bin holds a dip: its lowest is the dip's, but its
  // usual band stays where most passes are.
  constexpr std::size_t Passes = 227'036;
  constexpr double Seconds = 7200;
  const auto SecondsOf = [](std::size_t I) {
    return static_cast<double>(I + 1) * Seconds / Passes;
  };
  const auto Busy = [](double At) { return At > 3600 && At <= 4200; };
  ChartSeries Series;
  for (std::size_t I = 0; I < Passes; ++I) {
    const double Usual = 8 + static_cast<double>(I * 7919 % 13) / 100;
    const double Figure = I % 100 == 37        ? 2.4
                          : Busy(SecondsOf(I)) ? Usual / 2
                                               : Usual;
    Series.Add(SecondsOf(I), Figure);
  }
  const std::vector<ChartBin> Bins = Series.Binned(50);
  EXPECT_FALSE(Series.EveryPass());
  ASSERT_GE(Bins.size(), MaxBins / 2);
  std::size_t BusyBins = 0;
  for (const ChartBin &Bin : Bins) {
    SCOPED_TRACE(testing::Message() << "the bin at " << Bin.FirstTicks << " s");
    EXPECT_EQ(Bin.Lowest, 2.4);
    if (Busy(Bin.FirstTicks) && Busy(Bin.LastTicks)) {
      ++BusyBins;
      EXPECT_NEAR(Bin.Median, 4.06, 0.05);
      EXPECT_GT(Bin.Low, 3.9);
      EXPECT_LT(Bin.High, 4.2);
    } else if (!Busy(Bin.FirstTicks) && !Busy(Bin.LastTicks)) {
      EXPECT_NEAR(Bin.Median, 8.06, 0.07);
      EXPECT_GT(Bin.Low, 7.9);
      EXPECT_LT(Bin.High, 8.2);
    }
  }
  // The stretch is a twelfth of the run, as many of its bins.
  EXPECT_NEAR(static_cast<double>(BusyBins),
              static_cast<double>(Bins.size()) / 12, 2);
}

/// An account of Seconds, those off a CPU as given.
PassAccount Spent(double Seconds, double Waiting, double Stolen, double Other) {
  PassAccount Account;
  Account.OnCpu = Seconds - Waiting - Stolen - Other;
  Account.Waiting = Waiting;
  Account.Stolen = Stolen;
  Account.Other = Other;
  return Account;
}

/// The row of the pass at Index, of Figure, with Account if given.
PassRow BandRow(std::size_t Index, double Figure,
                std::optional<PassAccount> Account) {
  PassRow Row;
  Row.Pass = Index + 1;
  Row.EndTicks = static_cast<RunTicks>(TicksAt(Index));
  Row.Ticks = static_cast<std::int64_t>(TicksEach);
  Row.CounterMhz = 1;
  Row.Current.Value = Figure;
  Row.Account = std::move(Account);
  return Row;
}

TEST(LostBandTest, EachPassOfAShortRunIsAStretchOfItsOwn) {
  // Against the median 4, each pass at 2 loses half its second.
  const struct {
    double Figure;
    std::optional<PassAccount> Account;
  } Passes[] = {
      {2, std::nullopt},                   // no account: no colour
      {2, Spent(1, 0.25, 0.125, 0.125)},   // waiting, in proportion
      {4, Spent(1, 0.5, 0.5, 0)},          // at the median: nothing lost
      {2, Spent(1, 0, 0.5, 0)},            // stolen, whole
      {1, Spent(1, 0.125, 0, 0)},          // mostly on a CPU, slower
      {2, Spent(1, 0.1, 0, 0.4)},          // elsewhere
      {8, Spent(1, 0.5, 0, 0)},            // above the median
      {NAN, Spent(1, 1, 0, 0)},            // no figure to measure
      {2, Spent(1, 0.25, 0.125, -0.0625)}, // elsewhere below 0: waiting
  };
  LostBand Band;
  for (std::size_t I = 0; I < std::size(Passes); ++I)
    Band.Add(BandRow(I, Passes[I].Figure, Passes[I].Account),
             TicksAt(I) - TicksEach);
  EXPECT_TRUE(Band.Accounted());
  const struct {
    std::size_t Pass; ///< from 0
    LostCause Cause;
    double Share; ///< of its time, lost
  } Expected[] = {{1, LostCause::Waiting, 0.5},
                  {3, LostCause::Stolen, 0.5},
                  {4, LostCause::Slower, 0.75},
                  {5, LostCause::Elsewhere, 0.5},
                  {8, LostCause::Waiting, 0.5}};
  const std::vector<BandSpan> Spans = Band.Spans(4);
  ASSERT_EQ(Spans.size(), std::size(Expected));
  for (std::size_t I = 0; I < Spans.size(); ++I) {
    const std::size_t Pass = Expected[I].Pass;
    EXPECT_EQ(Spans[I].StartTicks, TicksAt(Pass) - TicksEach)
        << "pass " << Pass;
    EXPECT_EQ(Spans[I].EndTicks, TicksAt(Pass)) << "pass " << Pass;
    EXPECT_EQ(Spans[I].Cause, Expected[I].Cause) << "pass " << Pass;
    EXPECT_DOUBLE_EQ(Spans[I].Share, Expected[I].Share) << "pass " << Pass;
  }
  // Below every figure, nothing is lost.
  EXPECT_TRUE(Band.Spans(1).empty());
  LostBand Unaccounted;
  Unaccounted.Add(BandRow(0, 2, std::nullopt), 0);
  EXPECT_FALSE(Unaccounted.Accounted());
  EXPECT_TRUE(Unaccounted.Spans(4).empty());
}

TEST(LostBandTest, AnAccountOfSeveralPassesColoursThemTogether) {
  // Two passes of one block, at 2 and 6 against the median 4: each 1 s,
  // together 2 s at the figure 4, losing nothing; at 2 and 2, losing 1 s,
  // their 0.75 s off a CPU whole and 0.25 s on a CPU.
  PassAccount Block = Spent(2, 0, 0, 0.75);
  Block.Passes = 2;
  const struct {
    double First, Second;
    std::optional<LostCause> Cause;
  } Cases[] = {{2, 6, std::nullopt},
               {2, 2, LostCause::Elsewhere},
               {NAN, 2, std::nullopt}};
  for (const auto &Case : Cases) {
    LostBand Band;
    Band.Add(BandRow(0, 4, Spent(1, 0, 0, 0)), 0);
    Band.Add(BandRow(1, Case.First, std::nullopt), TicksAt(0));
    Band.Add(BandRow(2, Case.Second, Block), TicksAt(1));
    const std::vector<BandSpan> Spans = Band.Spans(4);
    if (!Case.Cause) {
      EXPECT_TRUE(Spans.empty()) << Case.First;
      continue;
    }
    ASSERT_EQ(Spans.size(), 1U);
    EXPECT_EQ(Spans[0].StartTicks, TicksAt(0));
    EXPECT_EQ(Spans[0].EndTicks, TicksAt(2));
    EXPECT_EQ(Spans[0].Cause, *Case.Cause);
    EXPECT_DOUBLE_EQ(Spans[0].Share, 0.5);
  }
}

TEST(LostBandTest, ALongRunKeepsItsSlowStretchInBoundedBins) {
  // Passes at the median but for a stretch at half of it, its lost time
  // stolen; the stretch's first and last bins hold passes of both.
  const std::size_t Passes = 10 * MaxBins + 7, First = 3001, Last = 3998;
  LostBand Band;
  for (std::size_t I = 0; I < Passes; ++I) {
    const bool Slow = I >= First && I <= Last;
    Band.Add(BandRow(I, Slow ? 2 : 4,
                     Slow ? Spent(1, 0, 0.5, 0) : Spent(0.5, 0, 0, 0)),
             TicksAt(I) - TicksEach);
  }
  const std::vector<BandSpan> Spans = Band.Spans(4);
  ASSERT_FALSE(Spans.empty());
  EXPECT_LE(Spans.size(), MaxBins);
  // In order, one after the other, over the stretch and no more than a bin
  // of 16 passes either side of it.
  const double Bin = 16 * TicksEach;
  EXPECT_LE(Spans.front().StartTicks, TicksAt(First) - TicksEach);
  EXPECT_GT(Spans.front().StartTicks, TicksAt(First) - TicksEach - Bin);
  EXPECT_GE(Spans.back().EndTicks, TicksAt(Last));
  EXPECT_LT(Spans.back().EndTicks, TicksAt(Last) + Bin);
  for (std::size_t I = 0; I < Spans.size(); ++I) {
    EXPECT_EQ(Spans[I].Cause, LostCause::Stolen) << "span " << I;
    if (I > 0) {
      EXPECT_EQ(Spans[I].StartTicks, Spans[I - 1].EndTicks) << "span " << I;
    }
  }
}

} // namespace
} // namespace vexmor::log
