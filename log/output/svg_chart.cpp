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

// The plot's place in the picture. The title, the subtitle and the
// legends' rows stand above it (as many rows as the legends take, from
// LegendY on); the time's labels below LabelsTop; the band of lost time,
// when there is one, takes BandSpace of the plot's height above them. No
// text runs past TextRight.
constexpr double Left = 80, Right = 90, Bottom = 60;
constexpr double TitleY = 24, SubtitleY = 44, LegendY = 64, RowHeight = 18;
constexpr double TopBelowText = 12;
constexpr double TextRight = ChartWidth - 8;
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

/// A run of at most MarkedPasses passes marks each on its line.
constexpr std::uint64_t MarkedPasses = 60;
/// A long run's band: bins of at least BandPasses passes each.
constexpr std::uint64_t BandPasses = 50;
constexpr double BandOpacityOfPasses = 0.35;

// A legend's entry: its sample, SwatchWidth wide, SwatchGap before its
// name; EntryGap between entries.
constexpr double SwatchWidth = 18, SwatchGap = 5, EntryGap = 16;

/// Runs of at least ClockTimeFrom seconds count their time in minutes and
/// hours, at round steps of these; past them, of 1, 2 or 5 x 10^n hours.
constexpr double ClockTimeFrom = 300;
constexpr double ClockSteps[] = {60,    120,    300,    600,   900,   1200,
                                 1800,  3600,   7200,   10800, 21600, 43200,
                                 86400, 172800, 432000, 864000};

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

/// Advance widths of the printable ASCII characters, in thousandths of an
/// em: the wider of DejaVu Sans and Liberation Sans, bold or not as the
/// table is, each rounded up.
constexpr unsigned short RegularWidths[95] = {
    318, 401, 460, 838, 637,  951, 780, 275, 391, 391, 500, 838, 318, 361,
    318, 337, 637, 637, 637,  637, 637, 637, 637, 637, 637, 637, 337, 337,
    838, 838, 838, 557, 1016, 685, 687, 723, 771, 667, 611, 778, 752, 295,
    500, 667, 558, 863, 749,  788, 667, 788, 723, 667, 611, 732, 685, 989,
    686, 667, 686, 391, 337,  391, 838, 557, 500, 613, 635, 550, 635, 616,
    353, 635, 634, 278, 278,  580, 278, 975, 634, 612, 635, 635, 412, 521,
    393, 634, 592, 818, 592,  592, 525, 637, 337, 637, 838};
constexpr unsigned short BoldWidths[95] = {
    349, 457, 521, 838, 696,  1002, 873, 307,  458, 458, 523, 838, 380, 416,
    380, 366, 696, 696, 696,  696,  696, 696,  696, 696, 696, 696, 400, 400,
    838, 838, 838, 611, 1000, 774,  763, 734,  831, 684, 684, 821, 837, 373,
    557, 775, 638, 996, 837,  851,  733, 851,  771, 721, 683, 813, 774, 1104,
    771, 725, 726, 458, 366,  458,  838, 557,  500, 675, 716, 593, 716, 679,
    436, 716, 712, 343, 343,  666,  343, 1042, 712, 688, 716, 716, 494, 596,
    479, 712, 652, 924, 646,  652,  583, 712,  366, 712, 838};
/// Any other character: an em, as wide as most glyphs of any script.
constexpr double OtherWidth = 1000;
/// Kept in hand for a renderer's rounding.
constexpr double WidthMargin = 1.02;

/// Opens a text at X, Y, Width wide: where it would pass TextRight, it is
/// squeezed to end there (textLength), so that no font cuts it.
SvgWriter &OpenFitted(SvgWriter &Svg, double X, double Y, double Width) {
  Svg.Open("text").Attribute("x", X, 1).Attribute("y", Y, 1);
  if (X + Width > TextRight)
    Svg.Attribute("textLength", TextRight - X, 1)
        .Attribute("lengthAdjust", "spacingAndGlyphs");
  return Svg;
}

/// A range and the round step of its ticks: 1, 2 or 5 times a power of ten,
/// about five ticks to the range.
struct Axis {
  double Low;
  double High;
  double Step;
  bool Clock = false; ///< a time axis in minutes and hours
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

/// Decimals enough to tell the ticks of a step apart.
int DecimalsFor(double Step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(Step) + 1e-9)));
}

/// From the run's start (or its earliest point, were one before it) to its
/// end, so that the last pass lands on the right edge; the ticks at round
/// steps within: of seconds for a short run, of minutes or hours (one of
/// ClockSteps, about five ticks to the run) for a long one.
Axis TimeAxis(double Earliest, double Latest) {
  const double Start = std::min(0.0, Earliest);
  const double End = IsFlat(Start, Latest) ? Start + 1 : Latest;
  Axis Out = MakeAxis(Start, End);
  if (End - Start >= ClockTimeFrom) {
    // Past the last of ClockSteps, round steps of hours.
    Out.Step = RoundStep((End - Start) / 3600) * 3600;
    for (const double Step : ClockSteps)
      if ((End - Start) / Step <= 7) {
        Out.Step = Step;
        break;
      }
    Out.Low = std::floor(Start / Out.Step) * Out.Step;
    Out.Clock = true;
  }
  Out.High = End;
  return Out;
}

/// A time tick's label: seconds as a number; on a clock axis, minutes
/// and hours with their units ("0", "40 min", "1 h", "1 h 20 min").
std::string TimeLabel(double Seconds, const Axis &Time) {
  std::string Out;
  if (!Time.Clock) {
    AppendFixed(Out, SvgNumber(Seconds), DecimalsFor(Time.Step));
    return Out;
  }
  const double Minutes = std::round(std::fabs(Seconds) / 60);
  if (Minutes == 0)
    return "0";
  if (Seconds < 0)
    Out += '-';
  const double Hours = std::floor(Minutes / 60);
  const double Rest = Minutes - Hours * 60;
  if (Hours > 0) {
    AppendFixed(Out, SvgNumber(Hours), 0);
    Out += Rest > 0 ? " h " : " h";
  }
  if (Rest > 0) {
    AppendFixed(Out, Rest, 0);
    Out += " min";
  }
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

/// The figures' axis: from 0 whatever the lowest figure (one below 0 takes
/// it lower), so that a dip looks as deep in every chart; 0 to 1 when the
/// figures leave no range above 0.
Axis FigureAxis(double Low, double High) {
  const double From = std::min(0.0, Low), To = std::max(0.0, High);
  if (IsFlat(From, To))
    return MakeAxis(0, 1);
  Axis Out = MakeAxis(From, To);
  // A step more where the highest would lie on the frame's top, hidden.
  if (Out.High - To < Out.Step / 10 && Out.High + Out.Step <= LargestValue)
    Out.High += Out.Step;
  return Out;
}

/// Where a time and a figure land in the picture.
struct Plot {
  Axis Time; ///< in seconds; see ClockTime
  Axis Figures;
  double Top;    ///< the plot's, below the legends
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

/// A long run's bin, at the middle of its time.
struct PlotBin {
  double Seconds;
  double Lowest, Low, Median, High, Highest;
  std::uint64_t Count;
};

/// The current figures as drawn: every pass (Every), or, for a run too
/// long to keep them, the percentiles of bins of BandPasses or more
/// (Bins, with their medians in Every).
struct CurrentShown {
  std::vector<PlotPoint> Every;
  std::vector<PlotBin> Bins;
  bool Long() const { return !Bins.empty(); }
};

/// Whether each pass is marked on its line: a few, so that each shows.
bool Marked(const CurrentShown &Current) {
  return !Current.Long() && Current.Every.size() <= MarkedPasses;
}

CurrentShown PlacedCurrent(const ChartSeries &Series, double CounterMhz) {
  if (Series.EveryPass())
    return {Placed(Series, CounterMhz), {}};
  CurrentShown Out;
  const auto Held = [](double Figure) {
    return std::clamp(Figure, -LargestValue, LargestValue);
  };
  for (const ChartBin &Bin : Series.Binned(BandPasses)) {
    const double Seconds =
        PlacedSeconds(Bin.FirstTicks / 2 + Bin.LastTicks / 2, CounterMhz);
    if (std::isnan(Seconds))
      continue;
    Out.Bins.push_back({Seconds, Held(Bin.Lowest), Held(Bin.Low),
                        Held(Bin.Median), Held(Bin.High), Held(Bin.Highest),
                        Bin.Count});
    Out.Every.push_back({Seconds, Held(Bin.Median)});
  }
  return Out;
}

/// The axes that hold every point of the series, every bin's lowest and
/// highest, and the median among them, between Top and above the band if there
/// is one.
Plot PlotFor(const CurrentShown &Current, const std::vector<PlotPoint> &Average,
             const std::optional<double> &Median, double Top, bool Band) {
  constexpr double Infinity = std::numeric_limits<double>::infinity();
  double Earliest = Infinity, Latest = -Infinity;
  double Low = Infinity, High = -Infinity;
  const auto Take = [&](double Seconds, double LowFigure, double HighFigure) {
    Earliest = std::min(Earliest, Seconds);
    Latest = std::max(Latest, Seconds);
    Low = std::min(Low, LowFigure);
    High = std::max(High, HighFigure);
  };
  for (const std::vector<PlotPoint> *Series : {&Current.Every, &Average})
    for (const PlotPoint &Point : *Series)
      Take(Point.Seconds, Point.Figure, Point.Figure);
  for (const PlotBin &Bin : Current.Bins)
    Take(Bin.Seconds, Bin.Lowest, Bin.Highest);
  if (Median && std::isfinite(*Median) && Low <= High) {
    Low = std::min(Low, std::clamp(*Median, -LargestValue, LargestValue));
    High = std::max(High, std::clamp(*Median, -LargestValue, LargestValue));
  }
  if (Low > High)
    Earliest = Latest = Low = High = 0;
  return {TimeAxis(Earliest, Latest), FigureAxis(Low, High), Top,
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

/// "1 pass", "5 passes".
std::string PassesText(std::uint64_t Passes) {
  return std::to_string(Passes) + (Passes == 1 ? " pass" : " passes");
}

/// What the chart shows, in words, for a file browser or a screen reader:
/// the <title>, then the <desc>.
std::pair<std::string, std::string> Summary(const ChartLabels &Labels,
                                            const Plot &In, bool Long,
                                            const std::vector<BandSpan> *Band) {
  const std::string Passes = PassesText(Labels.Passes);
  std::string Title = "vexmor on " + Labels.Host + " (" + Labels.Processor +
                      "), " + Labels.Date + ": " + Passes;
  std::string Desc = std::string("Instructions per counter tick of ") +
                     (Labels.Passes == 1 ? "the " : "each of ") + Passes +
                     " of vexmor (blue) and their running average (red), "
                     "over " +
                     FixedOf(In.Time.High, 1) + " s on " + Labels.Host + ", " +
                     Labels.Processor + ", recorded " + Labels.Date +
                     "; counter " + FixedOf(Labels.CounterMhz, 3) + " MHz.";
  if (Long)
    Desc += " The passes are too many to draw each: for each bin of passes in "
            "a row, a band from the 5th to the 95th percentile of their "
            "figures, their median as the line, and faint dots at their "
            "lowest and highest.";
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
        " GHz at least, if ";
    AppendShortest(Desc, SvgNumber(Labels.PerCycle));
    Desc += " instructions retire per core cycle, as the time it counts "
            "includes time off a CPU.";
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
                   bool Long, const std::vector<BandSpan> *Band) {
  Svg.Open("svg")
      .Attribute("xmlns", "http://www.w3.org/2000/svg")
      .Attribute("width", ChartWidth, 0)
      .Attribute("height", ChartHeight, 0)
      .Attribute("viewBox", Joined({0, 0, ChartWidth, ChartHeight}, 0, ' '))
      .Attribute("font-family", "sans-serif")
      .Attribute("font-size", "12")
      .Attribute("role", "img");
  const auto [Title, Desc] = Summary(Labels, In, Long, Band);
  Svg.Open("title").Text(Title).Close();
  Svg.Open("desc").Text(Desc).Close();
  Svg.Open("rect")
      .Attribute("width", "100%")
      .Attribute("height", "100%")
      .Attribute("fill", "white")
      .Close();
}

double FullShare(const std::vector<BandSpan> &Spans);

/// How a legend's entry shows what it names.
enum class Sample { None, Line, MarkedLine, Dashed, Box, Band, Dots };

struct LegendEntry {
  Sample Kind;
  const char *Colour;
  std::string Name;
  double X = 0, Y = 0; ///< where it starts, and its text's baseline
};

/// A legend: entries that follow each other on rows of their own.
struct Legend {
  const char *Id;
  std::vector<LegendEntry> Entries;
};

/// The entry's width: its sample's and its name's.
double EntryWidth(const LegendEntry &Entry) {
  return (Entry.Kind == Sample::None ? 0 : SwatchWidth + SwatchGap) +
         ChartTextWidth(Entry.Name);
}

/// Places each legend's entries from LegendY on, left to right, a new row
/// where the next would pass TextRight and for each legend; the plot's
/// top, below the last row.
double LayOut(std::vector<Legend> &Legends) {
  double Y = LegendY;
  for (Legend &Of : Legends) {
    double X = Left;
    for (LegendEntry &Entry : Of.Entries) {
      const double Width = EntryWidth(Entry);
      if (X > Left && X + Width > TextRight) {
        X = Left;
        Y += RowHeight;
      }
      Entry.X = X;
      Entry.Y = Y;
      X += Width + EntryGap;
    }
    Y += RowHeight;
  }
  return Y - RowHeight + TopBelowText;
}

/// The legends of the lines, and with a band, the band's and its shading.
std::vector<Legend> LegendsFor(const ChartLabels &Labels,
                               const CurrentShown &Current,
                               const std::vector<BandSpan> *Band) {
  std::vector<Legend> Out;
  Legend Lines{"legend", {}};
  if (Current.Long()) {
    std::uint64_t Fewest = Current.Bins.front().Count;
    for (const PlotBin &Bin : Current.Bins)
      if (Bin.Count < Fewest && &Bin != &Current.Bins.back())
        Fewest = Bin.Count;
    Lines.Entries.push_back({Sample::Band, CurrentStyle.Colour,
                             "current, the middle 90 % of each " +
                                 std::to_string(Fewest) + "+ passes"});
    Lines.Entries.push_back(
        {Sample::Line, CurrentStyle.Colour, "their median"});
    Lines.Entries.push_back(
        {Sample::Dots, CurrentStyle.Colour, "their lowest and highest"});
  } else {
    Lines.Entries.push_back(
        {Marked(Current) ? Sample::MarkedLine : Sample::Line,
         CurrentStyle.Colour, CurrentStyle.Name});
  }
  Lines.Entries.push_back(
      {Sample::Line, AverageStyle.Colour, AverageStyle.Name});
  if (Labels.Median)
    Lines.Entries.push_back(
        {Sample::Dashed, MedianColour,
         "median of the passes, " + MedianText(*Labels.Median)});
  Out.push_back(std::move(Lines));
  if (!Band)
    return Out;
  const std::string Heading =
      "band under the plot: time lost below the median, by its main cause:";
  Legend Causes{
      "lost-legend",
      {{Sample::None, "", Band->empty() ? Heading + " none" : Heading}}};
  for (const LostCause Cause : CausesShown(*Band)) {
    std::string Name = LostCauseName(Cause, Labels.Told);
    if (Cause == LostCause::Elsewhere && !Labels.Told.Waiting &&
        !Labels.Told.Stolen)
      Name += " (no wait or steal told)";
    Causes.Entries.push_back({Sample::Box, LookOf(Cause).Colour, Name});
  }
  Out.push_back(std::move(Causes));
  if (!Band->empty())
    Out.push_back(
        {"lost-shading",
         {{Sample::None, "",
           "shade: full from " + FixedOf(FullShare(*Band) * 100, 0) +
               " % of its time lost (the stretches\u2019 " +
               FixedOf(FullPercentile * 100, 0) + "th percentile, at least " +
               FixedOf(FullBandShare * 100, 0) +
               " %), paler below, white for none"}}});
  return Out;
}

/// An entry's sample, at the height of its text's middle.
void DrawSample(SvgWriter &Svg, const LegendEntry &Entry) {
  const double X = Entry.X, Middle = Entry.Y - 4;
  const auto Stroke = [&](double Width, const char *Dashes) {
    Svg.Open("line")
        .Attribute("x1", X, 1)
        .Attribute("y1", Middle, 1)
        .Attribute("x2", X + SwatchWidth, 1)
        .Attribute("y2", Middle, 1)
        .Attribute("stroke", Entry.Colour)
        .Attribute("stroke-width", Width, 1);
    if (Dashes)
      Svg.Attribute("stroke-dasharray", Dashes);
    Svg.Close();
  };
  const auto Square = [&](double Height, double Opacity) {
    Svg.Open("rect")
        .Attribute("x", X + (Entry.Kind == Sample::Box ? 4 : 0), 1)
        .Attribute("y", Middle - Height / 2, 1)
        .Attribute("width", Entry.Kind == Sample::Box ? 10 : SwatchWidth, 0)
        .Attribute("height", Height, 0)
        .Attribute("fill", Entry.Colour);
    if (Opacity < 1)
      Svg.Attribute("fill-opacity", Opacity, 2);
    Svg.Close();
  };
  switch (Entry.Kind) {
  case Sample::None:
    return;
  case Sample::Line:
    return Stroke(std::string_view(Entry.Colour) == AverageStyle.Colour
                      ? AverageStyle.Width
                      : 2,
                  nullptr);
  case Sample::MarkedLine:
    Stroke(2, nullptr);
    Svg.Open("circle")
        .Attribute("cx", X + SwatchWidth / 2, 1)
        .Attribute("cy", Middle, 1)
        .Attribute("r", "3.5")
        .Attribute("fill", Entry.Colour)
        .Attribute("stroke", "white")
        .Close();
    return;
  case Sample::Dashed:
    return Stroke(1.5, "5 3");
  case Sample::Box:
    return Square(10, 1);
  case Sample::Band:
    return Square(12, BandOpacityOfPasses);
  case Sample::Dots:
    for (const double Dx : {4.0, 9.0, 14.0})
      Svg.Open("circle")
          .Attribute("cx", X + Dx, 1)
          .Attribute("cy", Middle + (Dx == 9 ? -3 : 2), 1)
          .Attribute("r", "1.8")
          .Attribute("fill", Entry.Colour)
          .Close();
    return;
  }
}

void DrawLegends(SvgWriter &Svg, const std::vector<Legend> &Legends) {
  for (const Legend &Of : Legends) {
    Svg.Open("g").Attribute("id", Of.Id);
    for (const LegendEntry &Entry : Of.Entries) {
      DrawSample(Svg, Entry);
      const double TextX =
          Entry.X + (Entry.Kind == Sample::None ? 0 : SwatchWidth + SwatchGap);
      OpenFitted(Svg, TextX, Entry.Y, ChartTextWidth(Entry.Name))
          .Text(Entry.Name)
          .Close();
    }
    Svg.Close();
  }
}

/// The title and the subtitle, each squeezed if it would pass TextRight.
void DrawTitles(SvgWriter &Svg, const ChartLabels &Labels) {
  const std::string Title =
      "vexmor: instructions per counter tick on " + Labels.Processor;
  OpenFitted(Svg, Left, TitleY, ChartTextWidth(Title, 16, true))
      .Attribute("font-size", "16")
      .Attribute("font-weight", "bold")
      .Text(Title)
      .Close();
  std::string Subtitle =
      Labels.Host + " \u00b7 " + Labels.Date + " \u00b7 counter ";
  AppendFixed(Subtitle, SvgNumber(Labels.CounterMhz), 3);
  Subtitle += " MHz \u00b7 " + PassesText(Labels.Passes);
  const std::string Verdict = Labels.Failed.empty() ? "" : ", run failed";
  // The verdict is bold: its width is taken as such.
  OpenFitted(Svg, Left, SubtitleY,
             ChartTextWidth(Subtitle) + ChartTextWidth(Verdict, 12, true));
  Svg.Text(Subtitle);
  if (!Verdict.empty()) // the summary's word, where the eye falls
    Svg.Open("tspan")
        .Attribute("id", "verdict")
        .Attribute("fill", "#c00000")
        .Attribute("font-weight", "bold")
        .Text(Verdict)
        .Close();
  Svg.Close();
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
void TickLabel(SvgWriter &Svg, double X, double Y, const std::string &Text) {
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
    TickLabel(Svg, In.X(Seconds), LabelsTop + 14, TimeLabel(Seconds, In.Time));
  Svg.Close();
  Svg.Open("g").Attribute("id", "figure-ticks").Attribute("text-anchor", "end");
  for (const double Figure : TickValues(In.Figures))
    TickLabel(Svg, Left - 8, In.Y(Figure),
              FixedOf(Figure, DecimalsFor(In.Figures.Step)));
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
      TickLabel(Svg, Left + PlotWidth + 8, Y,
                FixedOf(Value, DecimalsFor(Ghz.Step)));
  }
  Svg.Close();
}

/// The frame, and the axes' titles. The right axis is the figure's core
/// clock: its time includes time off a CPU, so the clock is a lower bound,
/// and says so.
void DrawFrameAndAxisTitles(SvgWriter &Svg, const Plot &In, double PerCycle) {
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
  std::string PerCycleText = "if ";
  AppendShortest(PerCycleText, SvgNumber(PerCycle));
  PerCycleText += " instructions retire per core cycle";
  const struct {
    const char *Id;
    std::string Transform;
    std::string Title;
  } Titles[] = {
      {"time-title",
       "translate(" + Joined({Left + PlotWidth / 2, ChartHeight - 14}, 0, ',') +
           ")",
       In.Time.Clock ? "time (the sum of the passes' ticks)"
                     : "time, s (the sum of the passes' ticks)"},
      {"figure-title",
       "translate(" + Joined({22, Middle}, 0, ',') + ") rotate(-90)",
       "instructions per counter tick"},
      {"clock-title",
       "translate(" + Joined({ChartWidth - 14, Middle}, 0, ',') +
           ") rotate(90)",
       "core clock, GHz, at least (counts time off a CPU)"},
      {"clock-rate",
       "translate(" + Joined({ChartWidth - 30, Middle}, 0, ',') +
           ") rotate(90)",
       PerCycleText},
  };
  for (const auto &Title : Titles) {
    Svg.Open("text")
        .Attribute("id", Title.Id)
        .Attribute("transform", Title.Transform)
        .Attribute("text-anchor", "middle");
    // Squeezed to the plot's height where it is longer.
    if (ChartTextWidth(Title.Title) > In.Bottom - In.Top &&
        Title.Transform.find("rotate") != std::string::npos)
      Svg.Attribute("textLength", In.Bottom - In.Top, 0)
          .Attribute("lengthAdjust", "spacingAndGlyphs");
    Svg.Text(Title.Title).Close();
  }
}

void DrawAxes(SvgWriter &Svg, const Plot &In, const ChartLabels &Labels) {
  DrawGrid(Svg, In);
  DrawTickLabels(Svg, In);
  // The GHz of a figure of 1.
  DrawClockLabels(Svg, In,
                  CoreMhzOf(1, Labels.CounterMhz, Labels.PerCycle) / 1000);
  DrawFrameAndAxisTitles(Svg, In, Labels.PerCycle);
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

/// A mark at each of a few passes, so that each shows, one alone too: over
/// the lines, ringed in white.
void DrawMarks(SvgWriter &Svg, const Plot &In,
               const std::vector<PlotPoint> &Points) {
  Svg.Open("g")
      .Attribute("id", "current-marks")
      .Attribute("fill", CurrentStyle.Colour)
      .Attribute("stroke", "white");
  for (const PlotPoint &Point : Points)
    Svg.Open("circle")
        .Attribute("cx", In.X(Point.Seconds), 1)
        .Attribute("cy", In.Y(Point.Figure), 1)
        .Attribute("r", "3.5")
        .Close();
  Svg.Close();
}

/// A long run: the band from each bin's 5th to its 95th percentile, and
/// faint dots at its lowest and highest where they lie outside it. Its
/// median line is drawn as the current series.
void DrawPercentileBand(SvgWriter &Svg, const Plot &In,
                        const std::vector<PlotBin> &Bins) {
  std::string Edge;
  const auto Vertex = [&](double Seconds, double Figure) {
    if (!Edge.empty())
      Edge += ' ';
    Edge += Joined({In.X(Seconds), In.Y(Figure)}, 1, ',');
  };
  for (const PlotBin &Bin : Bins)
    Vertex(Bin.Seconds, Bin.High);
  for (auto Bin = Bins.rbegin(); Bin != Bins.rend(); ++Bin)
    Vertex(Bin->Seconds, Bin->Low);
  Svg.Open("polygon")
      .Attribute("id", "current-band")
      .Attribute("fill", CurrentStyle.Colour)
      .Attribute("fill-opacity", BandOpacityOfPasses, 2)
      .Attribute("stroke", "none")
      .Attribute("points", Edge)
      .Close();
  // Past a pixel from the band; a dip of one pass in thousands shows.
  Svg.Open("g")
      .Attribute("id", "current-extremes")
      .Attribute("fill", CurrentStyle.Colour)
      .Attribute("fill-opacity", "0.4");
  for (const PlotBin &Bin : Bins)
    for (const auto &[Extreme, Nearest] :
         {std::pair(Bin.Lowest, Bin.Low), std::pair(Bin.Highest, Bin.High)})
      if (std::fabs(In.Y(Extreme) - In.Y(Nearest)) > 1)
        Svg.Open("circle")
            .Attribute("cx", In.X(Bin.Seconds), 1)
            .Attribute("cy", In.Y(Extreme), 1)
            .Attribute("r", "1.2")
            .Close();
  Svg.Close();
}

/// How many of Points lie within the box from X1, Y1 to X2, Y2.
std::size_t PointsWithin(const Plot &In, const std::vector<PlotPoint> &Points,
                         double X1, double Y1, double X2, double Y2) {
  std::size_t Count = 0;
  for (const PlotPoint &Point : Points) {
    const double X = In.X(Point.Seconds), Y = In.Y(Point.Figure);
    Count += X >= X1 && X <= X2 && Y >= Y1 && Y <= Y2 ? 1u : 0u;
  }
  return Count;
}

/// The median figure as a dashed line across the plot; its value on a
/// white box above or below it, at its right or left end, where the fewest
/// of Shown lie, drawn over the lines so that none crosses it. None
/// without a median.
void DrawMedian(SvgWriter &Svg, const Plot &In,
                const std::optional<double> &Median,
                const std::vector<PlotPoint> &Shown) {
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
  const std::string Text = "median " + MedianText(*Median);
  const double Width = ChartTextWidth(Text) + 8, Height = 16;
  struct Place {
    double X, Y;
  };
  const Place Places[] = {
      {Left + PlotWidth - 4 - Width, Y - 3 - Height},
      {Left + PlotWidth - 4 - Width, Y + 3},
      {Left + 4, Y - 3 - Height},
      {Left + 4, Y + 3},
  };
  const Place *Best = nullptr;
  std::size_t Fewest = 0;
  for (const Place &P : Places) {
    if (P.Y < In.Top || P.Y + Height > In.Bottom)
      continue;
    const std::size_t Count =
        PointsWithin(In, Shown, P.X, P.Y, P.X + Width, P.Y + Height);
    if (!Best || Count < Fewest) {
      Best = &P;
      Fewest = Count;
    }
  }
  const Place At = Best ? *Best : Places[0];
  Svg.Open("g").Attribute("id", "median-box");
  Svg.Open("rect")
      .Attribute("x", At.X, 1)
      .Attribute("y", At.Y, 1)
      .Attribute("width", Width, 1)
      .Attribute("height", Height, 0)
      .Attribute("fill", "white")
      .Attribute("stroke", MedianColour)
      .Attribute("stroke-width", "0.5")
      .Close();
  Svg.Open("text")
      .Attribute("id", "median-label")
      .Attribute("x", At.X + 4, 1)
      .Attribute("y", At.Y + Height / 2, 1)
      .Attribute("dy", CentreOnY)
      .Attribute("fill", MedianColour)
      .Text(Text)
      .Close();
  Svg.Close();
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

} // namespace

double ChartTextWidth(std::string_view Text, double FontSize, bool Bold) {
  const unsigned short *Widths = Bold ? BoldWidths : RegularWidths;
  double Thousandths = 0;
  int Pending = 0; // continuation bytes still due
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte >= 0x80 && Byte < 0xC0 && Pending > 0) {
      --Pending;
      continue;
    }
    // Each character (or byte the writer replaces) counts once.
    Pending = Byte >= 0xF0 ? 3 : Byte >= 0xE0 ? 2 : Byte >= 0xC0 ? 1 : 0;
    Thousandths +=
        Byte >= 0x20 && Byte < 0x7F ? Widths[Byte - 0x20] : OtherWidth;
  }
  return Thousandths / 1000 * FontSize * WidthMargin;
}

std::string DrawChart(const ChartSeries &Current, const ChartSeries &Average,
                      const ChartLabels &Labels,
                      const std::vector<BandSpan> *Band) {
  const CurrentShown CurrentPoints = PlacedCurrent(Current, Labels.CounterMhz);
  const std::vector<PlotPoint> AveragePoints =
      Placed(Average, Labels.CounterMhz);
  std::vector<Legend> Legends = LegendsFor(Labels, CurrentPoints, Band);
  const Plot In = PlotFor(CurrentPoints, AveragePoints, Labels.Median,
                          LayOut(Legends), Band != nullptr);
  SvgWriter Svg;
  StartDocument(Svg, Labels, In, CurrentPoints.Long(), Band);
  DrawTitles(Svg, Labels);
  DrawLegends(Svg, Legends);
  DrawAxes(Svg, In, Labels);
  Svg.Open("g").Attribute("id", "plot");
  if (CurrentPoints.Long())
    DrawPercentileBand(Svg, In, CurrentPoints.Bins);
  DrawSeries(Svg, In, CurrentPoints.Every, CurrentStyle);
  DrawSeries(Svg, In, AveragePoints, AverageStyle);
  if (Marked(CurrentPoints))
    DrawMarks(Svg, In, CurrentPoints.Every);
  Svg.Close();
  if (Band)
    DrawBand(Svg, In, *Band, Labels.CounterMhz);
  std::vector<PlotPoint> Shown = CurrentPoints.Every;
  Shown.insert(Shown.end(), AveragePoints.begin(), AveragePoints.end());
  DrawMedian(Svg, In, Labels.Median, Shown);
  return std::move(Svg).Finish();
}

} // namespace vexmor::log
