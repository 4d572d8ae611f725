//===- log/svg_chart.cpp - The run as a picture ---------------------------===//

#include "log/svg_chart.h"

#include "log/counter_rate.h"
#include "log/fixed_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace vexmor::log {
namespace {

// The plot's place in the picture.
constexpr double Left = 80, Right = 90, Top = 76, Bottom = 60;
// With the chart's 960 by 540 size this gives a plot of 790 by 404.
constexpr double PlotWidth = ChartWidth - Left - Right;
constexpr double PlotHeight = ChartHeight - Top - Bottom;

constexpr const char *CurrentColour = "#4e79a7";
constexpr const char *AverageColour = "#e15759";

// Seconds is the time since the run began; Figure is the figure in instructions per counter tick.
struct Point {
  double Seconds;
  double Figure;
};

/// A range and the round step of its ticks: 1, 2 or 5 times a power of ten,
/// about five ticks to the range.
struct Axis {
  // Low and High are multiples of Step once MakeAxis has made the axis.
  double Low = 0, High = 1, Step = 0.2;
};

double RoundStep(double Range) {
  const double Rough = Range / 5;
  // Power is the largest power of ten not above Rough. For Range 8, Rough is 1.6, Power 1, and 2
  // is the first factor that reaches Rough.
  const double Power = std::pow(10.0, std::floor(std::log10(Rough)));
  for (const double Factor : {1.0, 2.0, 5.0})
    if (Factor * Power >= Rough)
      return Factor * Power;
  // Reached when Rough is above five times Power, e.g. Range 37: Rough 7.4, Power 1, step 10.
  return 10 * Power;
}

/// The values of an axis's ticks: Low and each step up to High.
std::vector<double> TickValues(const Axis &Of) {
  // The small slack absorbs rounding, e.g. 0.6 / 0.2 is a little under 3 in doubles and still
  // counts three steps.
  const auto Count =
      static_cast<int>(std::floor((Of.High - Of.Low) / Of.Step + 1e-6));
  std::vector<double> Values;
  for (int I = 0; I <= Count; ++I)
    Values.push_back(Of.Low + I * Of.Step);
  return Values;
}

Axis MakeAxis(double Low, double High) {
  // A flat or reversed range is padded so the axis still has height: 0 to 0 becomes -1 to 1, and
  // 50 to 50 becomes 45 to 55.
  if (!(High > Low)) {
    const double Pad = Low == 0 ? 1 : std::fabs(Low) * 0.1;
    Low -= Pad;
    High += Pad;
  }
  Axis Out;
  Out.Step = RoundStep(High - Low);
  // Bounds are rounded outward to the step: 3.2 to 7.9 gets step 1 and becomes 3 to 8.
  Out.Low = std::floor(Low / Out.Step) * Out.Step;
  Out.High = std::ceil(High / Out.Step) * Out.Step;
  return Out;
}

/// Decimals enough to tell the ticks of a step apart.
int DecimalsFor(double Step) {
  // Step 0.2 gives 1 decimal, 0.05 gives 2, and 5 or more gives 0; the tiny offset keeps an exact
  // power of ten from being rounded to one decimal more.
  return std::max(0, static_cast<int>(-std::floor(std::log10(Step) + 1e-9)));
}

// Escapes the characters that would break element text or a double-quoted attribute, as the labels
// go into both.
std::string Escaped(std::string_view Text) {
  std::string Out;
  for (const char C : Text) {
    switch (C) {
    case '&':
      Out += "&amp;";
      break;
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '"':
      Out += "&quot;";
      break;
    default:
      Out += C;
    }
  }
  return Out;
}

/// The points of a series, bin by bin: each bin's lowest and highest point,
/// in the order they came.
std::vector<Point> Thinned(const std::vector<Point> &Points) {
  // Up to 2 * MaxBins points, a series is drawn point by point.
  if (Points.size() <= 2 * MaxBins)
    return Points;
  std::vector<Point> Out;
  const std::size_t Count = Points.size();
  for (std::size_t Bin = 0; Bin < MaxBins; ++Bin) {
    // Bin bounds are scaled in integers: with 2500 points the bins hold 2, 3, 2, 3 points and so
    // on, and none is empty.
    const std::size_t Begin = Bin * Count / MaxBins;
    const std::size_t End = (Bin + 1) * Count / MaxBins;
    const auto [Low, High] = std::minmax_element(
        Points.begin() + static_cast<std::ptrdiff_t>(Begin),
        Points.begin() + static_cast<std::ptrdiff_t>(End),
        [](const Point &A, const Point &B) { return A.Figure < B.Figure; });
    // The two points are kept in stream order so the line still runs forward in time; when one
    // point is both lowest and highest it is pushed once.
    const bool LowFirst = Low <= High;
    Out.push_back(LowFirst ? *Low : *High);
    if (Low != High)
      Out.push_back(LowFirst ? *High : *Low);
  }
  return Out;
}

class Canvas {
public:
  Canvas(Axis TimeAxis, Axis FigureAxis)
      : Time(TimeAxis), Figures(FigureAxis) {}
  double X(double Seconds) const {
    return Left + (Seconds - Time.Low) / (Time.High - Time.Low) * PlotWidth;
  }
  // SVG's y grows downward, so the figure's axis is flipped: Figures.Low lands at the plot's
  // bottom edge.
  double Y(double Figure) const {
    return Top + PlotHeight -
           (Figure - Figures.Low) / (Figures.High - Figures.Low) * PlotHeight;
  }
  std::string Polyline(const std::vector<Point> &Points, const char *Colour,
                       double Width) const {
    std::string Out = "<polyline fill=\"none\" stroke=\"" +
                      std::string(Colour) + "\" stroke-width=\"" +
                      FixedText(Width, 1) + "\" points=\"";
    for (const Point &P : Points)
      Out += FixedText(X(P.Seconds), 1) + "," + FixedText(Y(P.Figure), 1) + " ";
    return Out + "\"/>\n";
  }
  Axis Time, Figures;
};

} // namespace

std::string DrawChart(const RunRecord &Record, const ChartLabels &Labels) {
  // The time of each pass's end at the chart's rate.
  std::vector<Point> Current, Average;
  double Ticks = 0;
  for (const PassRow &Row : Record.Rows()) {
    // A pass without ticks adds no time and is drawn at the time of the pass before.
    Ticks += static_cast<double>(Row.Ticks.value_or(0));
    const double Seconds = SecondsOfTicks(Ticks, Labels.CounterMhz);
    // INF and NAN figures are left out of their series, but their ticks still move time on.
    if (std::isfinite(Row.Current.Value))
      Current.push_back({Seconds, Row.Current.Value});
    if (std::isfinite(Row.Average.Value))
      Average.push_back({Seconds, Row.Average.Value});
  }
  double Low = std::numeric_limits<double>::infinity();
  double High = -Low, End = 0;
  for (const auto *Series : {&Current, &Average})
    for (const Point &P : *Series) {
      Low = std::min(Low, P.Figure);
      High = std::max(High, P.Figure);
      End = std::max(End, P.Seconds);
    }
  // With no finite figure Low stays above High; setting both to 0 lets MakeAxis pad the axis to -1
  // to 1.
  if (Low > High)
    Low = High = 0;
  // Time runs to the run's end, its ticks at round steps within it.
  Axis TimeAxis = MakeAxis(0, End);
  // The right edge is the run's end, not the next round step. With End 37 the step is 10, and
  // TickValues stops at 30 because 40 now lies past High.
  if (End > 0)
    TimeAxis.High = End;
  const Canvas Plot(TimeAxis, MakeAxis(Low, High));
  const double PerCycle = Record.InstructionsPerCycle();
  // A figure times the counter's MHz is instructions per microsecond; dividing by instructions per
  // cycle and by 1000 gives GHz. A 3000 MHz counter and 4 per cycle make 0.75, so a figure of 4
  // reads as 3 GHz.
  const double GhzPerFigure = Labels.CounterMhz / PerCycle / 1000;

  std::string Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(ChartWidth) + "\" height=\"" +
                    std::to_string(ChartHeight) + "\" viewBox=\"0 0 " +
                    std::to_string(ChartWidth) + " " +
                    std::to_string(ChartHeight) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  Svg += "<text x=\"" + FixedText(Left, 0) +
         "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">vexmor: "
         "instructions per counter tick on " +
         Escaped(Labels.Processor) + "</text>\n";
  Svg += "<text x=\"" + FixedText(Left, 0) + "\" y=\"44\">" +
         Escaped(Labels.Date) + " \u00b7 counter " +
         FixedText(Labels.CounterMhz, 3) + " MHz \u00b7 " +
         std::to_string(Record.Rows().size()) + " passes \u00b7 right " +
         "axis: the core clock if " + FixedText(PerCycle, 0) +
         " instructions retire per core cycle</text>\n";

  // Grid and ticks: time below, figures left, estimated GHz right.
  const Axis &Time = Plot.Time;
  const Axis &Figures = Plot.Figures;
  Svg += "<g stroke=\"#dddddd\">\n";
  for (const double T : TickValues(Time))
    Svg += "<line x1=\"" + FixedText(Plot.X(T), 1) + "\" y1=\"" +
           FixedText(Top, 0) + "\" x2=\"" + FixedText(Plot.X(T), 1) +
           "\" y2=\"" + FixedText(Top + PlotHeight, 0) + "\"/>\n";
  for (const double F : TickValues(Figures))
    Svg += "<line x1=\"" + FixedText(Left, 0) + "\" y1=\"" +
           FixedText(Plot.Y(F), 1) + "\" x2=\"" +
           FixedText(Left + PlotWidth, 0) + "\" y2=\"" +
           FixedText(Plot.Y(F), 1) + "\"/>\n";
  Svg += "</g>\n<g>\n";
  for (const double T : TickValues(Time))
    Svg += "<text x=\"" + FixedText(Plot.X(T), 1) + "\" y=\"" +
           FixedText(Top + PlotHeight + 18, 0) + "\" text-anchor=\"middle\">" +
           FixedText(T, DecimalsFor(Time.Step)) + "</text>\n";
  for (const double F : TickValues(Figures))
    Svg += "<text x=\"" + FixedText(Left - 8, 0) + "\" y=\"" +
           FixedText(Plot.Y(F) + 4, 1) + "\" text-anchor=\"end\">" +
           FixedText(F, DecimalsFor(Figures.Step)) + "</text>\n";
  // The right axis has ticks only when the factor is positive.
  if (GhzPerFigure > 0) {
    const Axis Ghz =
        MakeAxis(Figures.Low * GhzPerFigure, Figures.High * GhzPerFigure);
    for (const double G : TickValues(Ghz)) {
      // Each round GHz tick is mapped back to figure space to find its height on the left axis's
      // scale.
      const double Y = Plot.Y(G / GhzPerFigure);
      // The GHz axis is rounded outward on its own, so ticks beyond the plot by more than half a
      // unit are dropped.
      if (Y < Top - 0.5 || Y > Top + PlotHeight + 0.5)
        continue;
      Svg += "<text x=\"" + FixedText(Left + PlotWidth + 8, 0) + "\" y=\"" +
             FixedText(Y + 4, 1) + "\">" + FixedText(G, DecimalsFor(Ghz.Step)) +
             "</text>\n";
    }
  }
  Svg += "</g>\n";
  Svg += "<rect x=\"" + FixedText(Left, 0) + "\" y=\"" + FixedText(Top, 0) +
         "\" width=\"" + FixedText(PlotWidth, 0) + "\" height=\"" +
         FixedText(PlotHeight, 0) + "\" fill=\"none\" stroke=\"#444444\"/>\n";
  Svg += "<text x=\"" + FixedText(Left + PlotWidth / 2, 0) + "\" y=\"" +
         FixedText(ChartHeight - 14, 0) +
         "\" text-anchor=\"middle\">time, s (the sum of the passes' "
         "ticks)</text>\n";
  Svg += "<text transform=\"translate(22," +
         FixedText(Top + PlotHeight / 2, 0) +
         ") rotate(-90)\" text-anchor=\"middle\">instructions per counter "
         "tick</text>\n";
  Svg += "<text transform=\"translate(" + FixedText(ChartWidth - 18, 0) + "," +
         FixedText(Top + PlotHeight / 2, 0) +
         ") rotate(90)\" text-anchor=\"middle\">estimated core clock, GHz"
         "</text>\n";

  // The series, then their legend.
  Svg += "<g id=\"plot\">\n";
  Svg += Plot.Polyline(Thinned(Current), CurrentColour, 1);
  // The average is drawn after the current series, and thicker, so it stays visible over it.
  Svg += Plot.Polyline(Thinned(Average), AverageColour, 2.5);
  Svg += "</g>\n";
  // The legend sits in the plot's top left corner, each line sample beside its text.
  const double LegendY = Top + 18;
  Svg += "<g>\n<line x1=\"" + FixedText(Left + 12, 0) + "\" y1=\"" +
         FixedText(LegendY - 4, 0) + "\" x2=\"" + FixedText(Left + 36, 0) +
         "\" y2=\"" + FixedText(LegendY - 4, 0) + "\" stroke=\"" +
         CurrentColour + "\" stroke-width=\"2\"/>\n<text x=\"" +
         FixedText(Left + 42, 0) + "\" y=\"" + FixedText(LegendY, 0) +
         "\">current (each pass)</text>\n<line x1=\"" +
         FixedText(Left + 12, 0) + "\" y1=\"" + FixedText(LegendY + 14, 0) +
         "\" x2=\"" + FixedText(Left + 36, 0) + "\" y2=\"" +
         FixedText(LegendY + 14, 0) + "\" stroke=\"" + AverageColour +
         "\" stroke-width=\"2.5\"/>\n<text x=\"" + FixedText(Left + 42, 0) +
         "\" y=\"" + FixedText(LegendY + 18, 0) +
         "\">average (Inst_takt, all passes so far)</text>\n</g>\n";
  return Svg + "</svg>\n";
}

} // namespace vexmor::log
