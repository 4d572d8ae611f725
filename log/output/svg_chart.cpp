//===- log/output/svg_chart.cpp - The run as a picture --------------------===//

#include "log/output/svg_chart.h"

#include "log/text/fixed_text.h"

#include "log/output/svg_writer.h"
#include "log/reading/pass_figures.h"
#include "log/record/counter_rate.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

// The plot's place in the picture. The legends' lines stand above it,
// the band's two only with a band; the time's labels below LabelsTop; the
// band of lost time, when there is one, takes BandSpace of the plot's
// height above them.
constexpr double Left = 80, Right = 90, Bottom = 60;
constexpr double LegendY = 64, BandLegendY = 82, ShadingY = 100;
constexpr double TopWithoutBand = 76, TopWithBand = 112;
constexpr double PlotWidth = ChartWidth - Left - Right;
constexpr double LabelsTop = ChartHeight - Bottom;
constexpr double BandGap = 4, BandHeight = 24;
constexpr double BandSpace = BandGap + BandHeight + BandGap;

/// How a series is drawn and named in the legend.
struct SeriesStyle {
  const char *Id;
  const char *Colour;
  double Width; ///< of its line
  const char *Name;
};
constexpr SeriesStyle CurrentStyle = {"current", "#4e79a7", 1,
                                      "current (each pass)"};
constexpr SeriesStyle AverageStyle = {"average", "#e15759", 2.5,
                                      "average (Inst_takt, all passes so far)"};
constexpr const char *MedianColour = "#222222";

/// A stretch that lost the run's high share of its time (FullPercentile of
/// the stretches' shares, at least FullBandShare) is drawn in full colour;
/// one that lost less, paler in steps of a tenth, down to PalestBand: a
/// run's noise around its median stays faint, and on a run that lost time
/// all along (unpinned on a busy machine), the stretch that lost the most
/// stands out. A percentile, not the highest, so that one pass that lost
/// all its time does not pale the rest.
constexpr double FullBandShare = 0.1;
constexpr double FullPercentile = 0.9;
constexpr double PalestBand = 0.2;

// The axes' arithmetic stays in finite, normal doubles for values up to
// LargestValue and ranges down to NarrowestRange; no run of vexmor's comes
// near either.
constexpr double LargestValue = 1e300;
constexpr double NarrowestRange = 1e-290;

// Moves a label's baseline down so that its digits centre on its y.
constexpr std::string_view CentreOnY = "0.35em";

struct PlotPoint {
  double Seconds;
  double Figure;
};

/// A range and the round step of its ticks: 1, 2 or 5 times a power of ten,
/// about five ticks to the range.
struct Axis {
  double Low;
  double High;
  double Step;
};

double RoundStep(double Range) {
  const double Rough = Range / 5;
  const double Power = std::pow(10.0, std::floor(std::log10(Rough)));
  for (const double Factor : {1.0, 2.0, 5.0})
    if (Factor * Power >= Rough)
      return Factor * Power;
  return 10 * Power;
}

/// A range too narrow to split into steps: one value, or values that differ
/// only in their last digits.
bool IsFlat(double Low, double High) {
  const double Scale = std::max(std::fabs(Low), std::fabs(High));
  return !(High - Low > std::max(NarrowestRange, Scale * 1e-9));
}

/// Low to High with round ends; a flat range is widened around its middle,
/// by a tenth of its value each way (by 1 around 0).
Axis MakeAxis(double Low, double High) {
  if (IsFlat(Low, High)) {
    const double Middle = Low / 2 + High / 2;
    const double Pad =
        Middle == 0 ? 1 : std::max(std::fabs(Middle) / 10, NarrowestRange);
    Low = Middle - Pad;
    High = Middle + Pad;
  }
  const double Step = RoundStep(High - Low);
  return {std::floor(Low / Step) * Step, std::ceil(High / Step) * Step, Step};
}

/// From the run's start (or its earliest point, were one before it) to its
/// end, so that the last pass lands on the right edge; the ticks at round
/// steps within.
Axis TimeAxis(double Earliest, double Latest) {
  const double Start = std::min(0.0, Earliest);
  const double End = IsFlat(Start, Latest) ? Start + 1 : Latest;
  Axis Out = MakeAxis(Start, End);
  Out.High = End;
  return Out;
}

/// The ticks' values: whole steps from Low up to High. Each is a whole
/// number of steps, so that 0 is exactly 0.
std::vector<double> TickValues(const Axis &Of) {
  const double First = std::round(Of.Low / Of.Step);
  const auto Count =
      static_cast<int>(std::floor((Of.High - Of.Low) / Of.Step + 1e-6));
  std::vector<double> Values;
  for (int I = 0; I <= Count; ++I)
    Values.push_back((First + I) * Of.Step);
  return Values;
}

/// Decimals enough to tell the ticks of a step apart.
int DecimalsFor(double Step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(Step) + 1e-9)));
}

/// The figures' axis: from 0 whatever the lowest figure (one below 0 takes
/// it lower), so that a dip looks as deep in every chart; 0 to 1 when the
/// figures leave no range above 0.
Axis FigureAxis(double Low, double High) {
  const double From = std::min(0.0, Low), To = std::max(0.0, High);
  return IsFlat(From, To) ? MakeAxis(0, 1) : MakeAxis(From, To);
}

/// Where a time and a figure land in the picture.
struct Plot {
  Axis Time;
  Axis Figures;
  double Top;    ///< the plot's, below the band's legend if there is one
  double Bottom; ///< the plot's, above the band if there is one
  double X(double Seconds) const {
    return Left + (Seconds - Time.Low) / (Time.High - Time.Low) * PlotWidth;
  }
  double Y(double Figure) const {
    return Bottom - (Figure - Figures.Low) / (Figures.High - Figures.Low) *
                        (Bottom - Top);
  }
};

/// Seconds of Ticks at CounterMhz, held at LargestValue; NAN where they
/// are not finite (at too low a rate).
double PlacedSeconds(double Ticks, double CounterMhz) {
  const double Seconds = SecondsOfTicks(Ticks, CounterMhz);
  return std::isfinite(Seconds)
             ? std::clamp(Seconds, -LargestValue, LargestValue)
             : NAN;
}

/// A series in seconds at CounterMhz. A point whose time is not finite (at
/// too low a rate) is left out; values past LargestValue are held at it.
std::vector<PlotPoint> Placed(const ChartSeries &Series, double CounterMhz) {
  std::vector<PlotPoint> Out;
  for (const ChartPoint &Point : Series.Points()) {
    const double Seconds = PlacedSeconds(Point.Ticks, CounterMhz);
    if (!std::isnan(Seconds))
      Out.push_back(
          {Seconds, std::clamp(Point.Figure, -LargestValue, LargestValue)});
  }
  return Out;
}

/// The axes that hold every point of every series, above the band if
/// there is one.
Plot PlotFor(std::initializer_list<const std::vector<PlotPoint> *> AllSeries,
             bool Band) {
  constexpr double Infinity = std::numeric_limits<double>::infinity();
  double Earliest = Infinity, Latest = -Infinity;
  double Low = Infinity, High = -Infinity;
  for (const std::vector<PlotPoint> *Series : AllSeries)
    for (const PlotPoint &Point : *Series) {
      Earliest = std::min(Earliest, Point.Seconds);
      Latest = std::max(Latest, Point.Seconds);
      Low = std::min(Low, Point.Figure);
      High = std::max(High, Point.Figure);
    }
  if (Low > High)
    Earliest = Latest = Low = High = 0;
  return {TimeAxis(Earliest, Latest), FigureAxis(Low, High),
          Band ? TopWithBand : TopWithoutBand,
          LabelsTop - (Band ? BandSpace : 0)};
}

/// Values in fixed notation, Separator between them.
std::string Joined(std::initializer_list<double> Values, int Decimals,
                   char Separator) {
  std::string Out;
  for (const double Value : Values) {
    if (!Out.empty())
      Out += Separator;
    AppendFixed(Out, SvgNumber(Value), Decimals);
  }
  return Out;
}

/// Value with Decimals, in fixed notation.
std::string FixedOf(double Value, int Decimals) {
  std::string Out;
  AppendFixed(Out, SvgNumber(Value), Decimals);
  return Out;
}

/// The median figure, as the chart writes it.
std::string MedianText(double Median) { return FixedOf(Median, 3); }

/// The causes the band shows, in LostCause's order.
std::vector<LostCause> CausesShown(const std::vector<BandSpan> &Spans) {
  bool Shown[LostCauseCount] = {};
  for (const BandSpan &Span : Spans)
    Shown[static_cast<std::size_t>(Span.Cause)] = true;
  std::vector<LostCause> Out;
  for (std::size_t Cause = 0; Cause < LostCauseCount; ++Cause)
    if (Shown[Cause])
      Out.push_back(static_cast<LostCause>(Cause));
  return Out;
}

/// What the chart shows, in words, for a file browser or a screen reader:
/// the <title>, then the <desc>.
std::pair<std::string, std::string> Summary(const ChartLabels &Labels,
                                            const Plot &In,
                                            const std::vector<BandSpan> *Band) {
  const std::string Passes = std::to_string(Labels.Passes) + " passes";
  std::string Title = "vexmor on " + Labels.Host + " (" + Labels.Processor +
                      "), " + Labels.Date + ": " + Passes;
  std::string Desc = "Instructions per counter tick of each of " + Passes +
                     " of vexmor (blue) and their running average (red), "
                     "over " +
                     FixedOf(In.Time.High, 1) + " s on " + Labels.Host + ", " +
                     Labels.Processor + ", recorded " + Labels.Date +
                     "; counter " + FixedOf(Labels.CounterMhz, 3) + " MHz.";
  if (!Labels.Failed.empty()) {
    Title += ", run failed";
    Desc += " The run failed: " + Labels.Failed + ".";
  }
  if (Labels.Median) {
    Title += ", median " + MedianText(*Labels.Median);
    Desc +=
        " Median figure " + MedianText(*Labels.Median) +
        " (dashed line): a core clock of " +
        FixedOf(CoreMhzOf(*Labels.Median, Labels.CounterMhz, Labels.PerCycle) /
                    1000,
                2) +
        " GHz if ";
    AppendShortest(Desc, SvgNumber(Labels.PerCycle));
    Desc += " instructions retire per core cycle.";
  }
  if (Band) {
    Desc += " The band under the plot shows the time lost below the median "
            "by its main cause:";
    const std::vector<LostCause> Causes = CausesShown(*Band);
    for (std::size_t I = 0; I < Causes.size(); ++I)
      Desc += std::string(I == 0 ? " " : ", ") +
              LostCauseName(Causes[I], Labels.Told);
    Desc += Causes.empty() ? " none." : ".";
    if (!Labels.Told.Waiting && !Labels.Told.Stolen)
      Desc += " The system tells no wait for a CPU and no steal: the time "
              "off a CPU holds them.";
  }
  return {Title, Desc};
}

void StartDocument(SvgWriter &Svg, const ChartLabels &Labels, const Plot &In,
                   const std::vector<BandSpan> *Band) {
  Svg.Open("svg")
      .Attribute("xmlns", "http://www.w3.org/2000/svg")
      .Attribute("width", ChartWidth, 0)
      .Attribute("height", ChartHeight, 0)
      .Attribute("viewBox", Joined({0, 0, ChartWidth, ChartHeight}, 0, ' '))
      .Attribute("font-family", "sans-serif")
      .Attribute("font-size", "12")
      .Attribute("role", "img");
  const auto [Title, Desc] = Summary(Labels, In, Band);
  Svg.Open("title").Text(Title).Close();
  Svg.Open("desc").Text(Desc).Close();
  Svg.Open("rect")
      .Attribute("width", "100%")
      .Attribute("height", "100%")
      .Attribute("fill", "white")
      .Close();
}

void DrawTitles(SvgWriter &Svg, const ChartLabels &Labels) {
  Svg.Open("text")
      .Attribute("x", Left, 0)
      .Attribute("y", 24, 0)
      .Attribute("font-size", "16")
      .Attribute("font-weight", "bold")
      .Text("vexmor: instructions per counter tick on " + Labels.Processor)
      .Close();
  std::string Subtitle =
      Labels.Host + " \u00b7 " + Labels.Date + " \u00b7 counter ";
  AppendFixed(Subtitle, SvgNumber(Labels.CounterMhz), 3);
  Subtitle += " MHz \u00b7 " + std::to_string(Labels.Passes) + " passes";
  std::string Axis = " \u00b7 right axis: the core clock if ";
  AppendShortest(Axis, SvgNumber(Labels.PerCycle));
  Axis += " instructions retire per core cycle";
  Svg.Open("text").Attribute("x", Left, 0).Attribute("y", 44, 0);
  Svg.Text(Subtitle);
  if (!Labels.Failed.empty()) // the summary's word, where the eye falls
    Svg.Open("tspan")
        .Attribute("id", "verdict")
        .Attribute("fill", "#c00000")
        .Attribute("font-weight", "bold")
        .Text(", run failed")
        .Close();
  Svg.Text(Axis).Close();
}

void DrawGrid(SvgWriter &Svg, const Plot &In) {
  const auto Line = [&Svg](double X1, double Y1, double X2, double Y2) {
    Svg.Open("line")
        .Attribute("x1", X1, 1)
        .Attribute("y1", Y1, 1)
        .Attribute("x2", X2, 1)
        .Attribute("y2", Y2, 1)
        .Close();
  };
  Svg.Open("g").Attribute("stroke", "#dddddd");
  for (const double Seconds : TickValues(In.Time))
    Line(In.X(Seconds), In.Top, In.X(Seconds), In.Bottom);
  for (const double Figure : TickValues(In.Figures))
    Line(Left, In.Y(Figure), Left + PlotWidth, In.Y(Figure));
  Svg.Close();
}

/// A tick's label, its digits centred on Y.
void TickLabel(SvgWriter &Svg, double X, double Y, double Value, int Decimals) {
  std::string Text;
  AppendFixed(Text, SvgNumber(Value), Decimals);
  Svg.Open("text")
      .Attribute("x", X, 1)
      .Attribute("y", Y, 1)
      .Attribute("dy", CentreOnY)
      .Text(Text)
      .Close();
}

void DrawTickLabels(SvgWriter &Svg, const Plot &In) {
  Svg.Open("g")
      .Attribute("id", "time-ticks")
      .Attribute("text-anchor", "middle");
  for (const double Seconds : TickValues(In.Time))
    TickLabel(Svg, In.X(Seconds), LabelsTop + 14, Seconds,
              DecimalsFor(In.Time.Step));
  Svg.Close();
  Svg.Open("g").Attribute("id", "figure-ticks").Attribute("text-anchor", "end");
  for (const double Figure : TickValues(In.Figures))
    TickLabel(Svg, Left - 8, In.Y(Figure), Figure,
              DecimalsFor(In.Figures.Step));
  Svg.Close();
}

/// The right axis: the core clock a figure implies, at round steps of its
/// own, each label on the level of its figure.
void DrawClockLabels(SvgWriter &Svg, const Plot &In, double GhzPerFigure) {
  const double Low = In.Figures.Low * GhzPerFigure;
  const double High = In.Figures.High * GhzPerFigure;
  // No scale where the figures' range maps to none (no rate per cycle).
  if (!(GhzPerFigure > 0 && std::fabs(Low) <= LargestValue &&
        std::fabs(High) <= LargestValue))
    return;
  const Axis Ghz = MakeAxis(Low, High);
  Svg.Open("g").Attribute("id", "clock-ticks");
  for (const double Value : TickValues(Ghz)) {
    const double Y = In.Y(Value / GhzPerFigure);
    if (Y >= In.Top - 0.5 && Y <= In.Bottom + 0.5)
      TickLabel(Svg, Left + PlotWidth + 8, Y, Value, DecimalsFor(Ghz.Step));
  }
  Svg.Close();
}

void DrawFrameAndAxisTitles(SvgWriter &Svg, const Plot &In) {
  Svg.Open("rect")
      .Attribute("id", "frame")
      .Attribute("x", Left, 0)
      .Attribute("y", In.Top, 0)
      .Attribute("width", PlotWidth, 0)
      .Attribute("height", In.Bottom - In.Top, 0)
      .Attribute("fill", "none")
      .Attribute("stroke", "#444444")
      .Close();
  const double Middle = In.Top + (In.Bottom - In.Top) / 2;
  const struct {
    std::string Transform;
    const char *Title;
  } Titles[] = {
      {"translate(" + Joined({Left + PlotWidth / 2, ChartHeight - 14}, 0, ',') +
           ")",
       "time, s (the sum of the passes' ticks)"},
      {"translate(" + Joined({22, Middle}, 0, ',') + ") rotate(-90)",
       "instructions per counter tick"},
      {"translate(" + Joined({ChartWidth - 18, Middle}, 0, ',') +
           ") rotate(90)",
       "estimated core clock, GHz"},
  };
  for (const auto &Title : Titles)
    Svg.Open("text")
        .Attribute("transform", Title.Transform)
        .Attribute("text-anchor", "middle")
        .Text(Title.Title)
        .Close();
}

void DrawAxes(SvgWriter &Svg, const Plot &In, const ChartLabels &Labels) {
  DrawGrid(Svg, In);
  DrawTickLabels(Svg, In);
  // The GHz of a figure of 1.
  DrawClockLabels(Svg, In,
                  CoreMhzOf(1, Labels.CounterMhz, Labels.PerCycle) / 1000);
  DrawFrameAndAxisTitles(Svg, In);
}

/// The series as a line; none for a series with no point.
void DrawSeries(SvgWriter &Svg, const Plot &In,
                const std::vector<PlotPoint> &Points,
                const SeriesStyle &Style) {
  if (Points.empty())
    return;
  std::string Coordinates;
  for (const PlotPoint &Point : Points) {
    if (!Coordinates.empty())
      Coordinates += ' ';
    Coordinates += Joined({In.X(Point.Seconds), In.Y(Point.Figure)}, 1, ',');
  }
  Svg.Open("polyline")
      .Attribute("id", Style.Id)
      .Attribute("fill", "none")
      .Attribute("stroke", Style.Colour)
      .Attribute("stroke-width", Style.Width, 1)
      .Attribute("points", Coordinates)
      .Close();
}

/// A sample of a line in a legend, in Colour, before its Name: in one
/// text with the others, so that no width need be guessed.
void LegendEntry(SvgWriter &Svg, const char *Sample, const char *Colour,
                 const std::string &Name) {
  // An em space before each sample: XML would fold plain spaces.
  Svg.Text("\u2003")
      .Open("tspan")
      .Attribute("fill", Colour)
      .Text(Sample)
      .Close()
      .Text(" " + Name);
}

/// The lines' legend, above the plot.
void DrawLegend(SvgWriter &Svg, const std::optional<double> &Median) {
  Svg.Open("text")
      .Attribute("id", "legend")
      .Attribute("x", Left, 0)
      .Attribute("y", LegendY, 0)
      .Text("lines:");
  for (const SeriesStyle *Style : {&CurrentStyle, &AverageStyle})
    LegendEntry(Svg, "\u2501", Style->Colour, Style->Name);
  if (Median)
    LegendEntry(Svg, "\u254d", MedianColour,
                "median of the passes, " + MedianText(*Median));
  Svg.Close();
}

/// The median figure as a dashed line across the plot, its value at its
/// right end; none without a median.
void DrawMedian(SvgWriter &Svg, const Plot &In,
                const std::optional<double> &Median) {
  if (!Median || !std::isfinite(*Median))
    return;
  const double Y = In.Y(std::clamp(*Median, -LargestValue, LargestValue));
  Svg.Open("line")
      .Attribute("id", "median")
      .Attribute("x1", Left, 0)
      .Attribute("y1", Y, 1)
      .Attribute("x2", Left + PlotWidth, 0)
      .Attribute("y2", Y, 1)
      .Attribute("stroke", MedianColour)
      .Attribute("stroke-width", "1.5")
      .Attribute("stroke-dasharray", "6 4")
      .Close();
  // Above the line, on a white halo over the lines it crosses.
  Svg.Open("text")
      .Attribute("id", "median-label")
      .Attribute("x", Left + PlotWidth - 6, 0)
      .Attribute("y", Y - 5, 1)
      .Attribute("text-anchor", "end")
      .Attribute("fill", MedianColour)
      .Attribute("stroke", "white")
      .Attribute("stroke-width", "3")
      .Attribute("paint-order", "stroke")
      .Text("median " + MedianText(*Median))
      .Close();
}

/// The share of its time from which a stretch of Spans is drawn in full
/// colour.
double FullShare(const std::vector<BandSpan> &Spans) {
  std::vector<double> Shares;
  Shares.reserve(Spans.size());
  for (const BandSpan &Span : Spans)
    Shares.push_back(Span.Share);
  if (Shares.empty())
    return FullBandShare;
  // By nearest rank.
  const auto Rank = static_cast<std::size_t>(
      std::ceil(FullPercentile * static_cast<double>(Shares.size())));
  const auto At = Shares.begin() + static_cast<std::ptrdiff_t>(Rank - 1);
  std::nth_element(Shares.begin(), At, Shares.end());
  return std::max(*At, FullBandShare);
}

/// How strong a stretch's colour is for the Share of its time it lost,
/// Full drawn in full colour.
double BandOpacity(double Share, double Full) {
  const double Tenths = std::ceil(Share / Full * 10 - 1e-9) / 10;
  return std::clamp(Tenths, PalestBand, 1.0);
}

/// A stretch of the band, from StartTicks to EndTicks, in Colour at
/// Opacity; none where its time is not finite.
void BandStretch(SvgWriter &Svg, const Plot &In, double StartTicks,
                 double EndTicks, const char *Colour, double Opacity,
                 double CounterMhz) {
  const double From = PlacedSeconds(StartTicks, CounterMhz);
  const double To = PlacedSeconds(EndTicks, CounterMhz);
  if (std::isnan(From) || std::isnan(To))
    return;
  const double X1 = std::clamp(In.X(From), Left, Left + PlotWidth);
  const double X2 = std::clamp(In.X(To), Left, Left + PlotWidth);
  Svg.Open("rect")
      .Attribute("x", X1, 2)
      .Attribute("y", In.Bottom + BandGap, 0)
      .Attribute("width", X2 - X1, 2)
      .Attribute("height", BandHeight, 0)
      .Attribute("fill", Colour)
      .Attribute("fill-opacity", Opacity, 1)
      .Close();
}

/// The band of lost time under the plot: each stretch in the colour of the
/// cause that took the most of its lost time, neighbours of one cause and
/// strength drawn as one; then its outline, so that an empty band shows
/// too.
void DrawBand(SvgWriter &Svg, const Plot &In,
              const std::vector<BandSpan> &Spans, double CounterMhz) {
  const double Full = FullShare(Spans);
  const auto Opacity = [Full](const BandSpan &Span) {
    return BandOpacity(Span.Share, Full);
  };
  const auto Alike = [&Opacity](const BandSpan &Earlier,
                                const BandSpan &Later) {
    return Later.Cause == Earlier.Cause &&
           Later.StartTicks == Earlier.EndTicks &&
           Opacity(Later) == Opacity(Earlier);
  };
  Svg.Open("g").Attribute("id", "lost-band");
  for (std::size_t First = 0, Last = 0; First < Spans.size(); First = ++Last) {
    while (Last + 1 < Spans.size() && Alike(Spans[Last], Spans[Last + 1]))
      ++Last;
    const BandSpan &Span = Spans[First];
    BandStretch(Svg, In, Span.StartTicks, Spans[Last].EndTicks,
                LookOf(Span.Cause).Colour, Opacity(Span), CounterMhz);
  }
  Svg.Close();
  Svg.Open("rect")
      .Attribute("x", Left, 0)
      .Attribute("y", In.Bottom + BandGap, 0)
      .Attribute("width", PlotWidth, 0)
      .Attribute("height", BandHeight, 0)
      .Attribute("fill", "none")
      .Attribute("stroke", "#bbbbbb")
      .Close();
}

/// The band's legend, on two lines of their own above the plot: what it
/// shows, each cause it shows (in LostCause's order) a square of its colour
/// before its name; then what its shading means.
void DrawBandLegend(SvgWriter &Svg, const std::vector<BandSpan> &Spans,
                    const PartsTold &Told) {
  const std::string Heading =
      "band under the plot: time lost below the median, by its main cause:";
  Svg.Open("text")
      .Attribute("id", "lost-legend")
      .Attribute("x", Left, 0)
      .Attribute("y", BandLegendY, 0)
      .Text(Spans.empty() ? Heading + " none" : Heading);
  for (const LostCause Cause : CausesShown(Spans)) {
    std::string Name = LostCauseName(Cause, Told);
    if (Cause == LostCause::Elsewhere && !Told.Waiting && !Told.Stolen)
      Name += " (no wait or steal told)";
    LegendEntry(Svg, "\u25a0", LookOf(Cause).Colour, Name);
  }
  Svg.Close();
  if (Spans.empty())
    return;
  Svg.Open("text")
      .Attribute("id", "lost-shading")
      .Attribute("x", Left, 0)
      .Attribute("y", ShadingY, 0)
      .Text("shade: full from " + FixedOf(FullShare(Spans) * 100, 0) +
            " % of its time lost (the stretches\u2019 " +
            FixedOf(FullPercentile * 100, 0) + "th percentile, at least " +
            FixedOf(FullBandShare * 100, 0) +
            " %), paler below, white for none")
      .Close();
}

} // namespace

std::string DrawChart(const ChartSeries &Current, const ChartSeries &Average,
                      const ChartLabels &Labels,
                      const std::vector<BandSpan> *Band) {
  const std::vector<PlotPoint> CurrentPoints =
      Placed(Current, Labels.CounterMhz);
  const std::vector<PlotPoint> AveragePoints =
      Placed(Average, Labels.CounterMhz);
  const Plot In = PlotFor({&CurrentPoints, &AveragePoints}, Band != nullptr);
  SvgWriter Svg;
  StartDocument(Svg, Labels, In, Band);
  DrawTitles(Svg, Labels);
  DrawAxes(Svg, In, Labels);
  Svg.Open("g").Attribute("id", "plot");
  DrawSeries(Svg, In, CurrentPoints, CurrentStyle);
  DrawSeries(Svg, In, AveragePoints, AverageStyle);
  Svg.Close();
  DrawMedian(Svg, In, Labels.Median);
  DrawLegend(Svg, Labels.Median);
  if (Band) {
    DrawBand(Svg, In, *Band, Labels.CounterMhz);
    DrawBandLegend(Svg, *Band, Labels.Told);
  }
  return std::move(Svg).Finish();
}

} // namespace vexmor::log
