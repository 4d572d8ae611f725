//===- tests/log/svg_chart_test.cpp - Where the chart draws the run -------===//
//
// The chart is read back from its text: its elements, the lines' points and
// the tick labels, and checked against the passes that went in. librsvg
// reads each document as a renderer would, and fails on one that is not
// well-formed.
//
//===----------------------------------------------------------------------===//

#include "log/output/chart_output.h"
#include "log/output/run_summary.h"
#include "log/output/svg_chart.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vexmor::log {
namespace {

struct Element {
  std::string Name;
  std::map<std::string, std::string> Attributes; ///< as written
  std::string Text;    ///< its character data up to the next tag, as written
  std::string GroupId; ///< the id of the group it is in, if any
};

/// The document's elements in order (the writer's markup only: no comments,
/// no character data between elements). Read by hand: std::regex recurses
/// once a character, which a long run's points overflow the stack with.
std::vector<Element> ElementsOf(const std::string &Svg) {
  std::vector<Element> Out;
  std::vector<std::string> OpenIds;
  const auto IsNameChar = [](char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == ':' || C == '-';
  };
  for (std::size_t At = Svg.find('<'); At != std::string::npos;
       At = Svg.find('<', At)) {
    ++At;
    if (At < Svg.size() && Svg[At] == '/') {
      if (!OpenIds.empty())
        OpenIds.pop_back();
      At = Svg.find('>', At);
      continue;
    }
    std::size_t Name = At;
    while (Name < Svg.size() &&
           std::islower(static_cast<unsigned char>(Svg[Name])))
      ++Name;
    if (Name == At) // <?xml, <!--: not the writer's elements
      continue;
    const std::string Inherited = OpenIds.empty() ? "" : OpenIds.back();
    Element E{Svg.substr(At, Name - At), {}, "", Inherited};
    At = Name;
    while (At < Svg.size() && Svg[At] == ' ') {
      std::size_t Equals = ++At;
      while (Equals < Svg.size() && IsNameChar(Svg[Equals]))
        ++Equals;
      const std::size_t Close = Svg.find('"', Equals + 2);
      if (Svg.compare(Equals, 2, "=\"") != 0 || Close == std::string::npos)
        break;
      E.Attributes[Svg.substr(At, Equals - At)] =
          Svg.substr(Equals + 2, Close - Equals - 2);
      At = Close + 1;
    }
    const bool Empty = Svg.compare(At, 2, "/>") == 0;
    At = Svg.find('>', At);
    if (At == std::string::npos)
      break;
    ++At;
    E.Text = Svg.substr(At, std::min(Svg.find('<', At), Svg.size()) - At);
    if (!Empty)
      OpenIds.push_back(E.Attributes.count("id") ? E.Attributes.at("id")
                                                 : Inherited);
    Out.push_back(std::move(E));
  }
  return Out;
}

double Number(const std::string &Text) {
  double Value = NAN;
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() ? Value : NAN;
}

struct XY {
  double X, Y;
};

/// The "x,y" pairs of a points attribute, as written.
std::vector<std::pair<std::string, std::string>>
PointPairs(const std::string &Points) {
  std::vector<std::pair<std::string, std::string>> Out;
  std::istringstream Words(Points);
  for (std::string Word; Words >> Word;) {
    const std::size_t Comma = Word.find(',');
    if (Comma != std::string::npos)
      Out.emplace_back(Word.substr(0, Comma), Word.substr(Comma + 1));
  }
  return Out;
}

/// The points of the line with the given id; none when there is no line.
std::vector<XY> LinePoints(const std::vector<Element> &Elements,
                           const std::string &Id) {
  std::vector<XY> Out;
  for (const Element &E : Elements) {
    if (E.Name != "polyline" || E.Attributes.at("id") != Id)
      continue;
    for (const auto &[X, Y] : PointPairs(E.Attributes.at("points")))
      Out.push_back({Number(X), Number(Y)});
  }
  return Out;
}

/// The x and y of the tick label that reads Text in the group Id.
std::optional<XY> LabelAt(const std::vector<Element> &Elements,
                          const std::string &Id, const std::string &Text) {
  for (const Element &E : Elements)
    if (E.Name == "text" && E.GroupId == Id && E.Text == Text)
      return XY{Number(E.Attributes.at("x")), Number(E.Attributes.at("y"))};
  return std::nullopt;
}

struct Box {
  double Left, Top, Right, Bottom;
};

Box FrameOf(const std::vector<Element> &Elements) {
  for (const Element &E : Elements)
    if (E.Attributes.count("id") && E.Attributes.at("id") == "frame") {
      const double X = Number(E.Attributes.at("x"));
      const double Y = Number(E.Attributes.at("y"));
      return {X, Y, X + Number(E.Attributes.at("width")),
              Y + Number(E.Attributes.at("height"))};
    }
  ADD_FAILURE() << "no plot frame";
  return {};
}

/// The element with the given id, if any.
std::optional<Element> ElementWithId(const std::vector<Element> &Elements,
                                     const std::string &Id) {
  for (const Element &E : Elements)
    if (E.Attributes.count("id") && E.Attributes.at("id") == Id)
      return E;
  return std::nullopt;
}

/// librsvg renders Svg; its complaint if it cannot.
std::string RenderFailure(const std::string &Svg) {
  const test::TemporaryFolder Folder("vexmor-chart");
  const std::string Path = Folder.Path + "/chart.svg";
  std::ofstream(Path) << Svg;
  const test::ChildResult Rendered = test::RunChild(
      {VEXMOR_RSVG_CONVERT, "-o", Folder.Path + "/chart.png", Path});
  return Rendered.ExitCode == 0 ? "" : "rsvg-convert: " + Rendered.Stderr;
}

// The first pass takes 10 x 10^9 ticks, the others 1, 2 or 3 x 10^9 in
// turn; at 2000 MHz, 5 s, then 0.5 to 1.5 s.
constexpr double TicksUnit = 1e9;

ChartLabels LabelsFor(std::uint64_t Passes) {
  return {"test-host", "Test Processor", "2026-12-12 10:00", 2000,
          0.5,         Passes,           std::nullopt,       {},
          ""};
}

/// Each figure a pass, with its ticks in turn.
struct RecordedRun {
  std::vector<double> Ticks;
  ChartSeries Current, Average;
  explicit RecordedRun(const std::vector<double> &Figures) {
    double Total = 0, Sum = 0;
    for (std::size_t I = 0; I < Figures.size(); ++I) {
      Total += TicksUnit * static_cast<double>(I == 0 ? 10 : 1 + I % 3);
      Sum += Figures[I];
      Ticks.push_back(Total);
      Current.Add(Total, Figures[I]);
      Average.Add(Total, Sum / static_cast<double>(I + 1));
    }
  }
};

TEST(SvgChartTest, DrawsEachPassWhereItsTimeAndFigureSay) {
  const std::vector<double> Figures = {3.1, 2.7, 5.0, 3.9, 2.2,
                                       3.3, 3.0, 2.9, 3.6, 2.5};
  const RecordedRun Passes(Figures);
  const std::string Svg =
      DrawChart(Passes.Current, Passes.Average, LabelsFor(Figures.size()));
  const std::vector<Element> Elements = ElementsOf(Svg);
  const Box Frame = FrameOf(Elements);
  const std::vector<XY> Line = LinePoints(Elements, "current");
  ASSERT_EQ(Line.size(), Figures.size());
  // Time runs from the frame's left (the run's start) to its right (the
  // last pass's end), in proportion to the ticks.
  const double Width = Frame.Right - Frame.Left;
  for (std::size_t I = 0; I < Line.size(); ++I)
    EXPECT_NEAR(Line[I].X,
                Frame.Left + Width * Passes.Ticks[I] / Passes.Ticks.back(),
                0.051)
        << "pass " << I;
  EXPECT_NEAR(Line.back().X, Frame.Right, 0.051);
  // The higher the figure, the higher on the picture (the smaller y).
  const auto Highest = std::max_element(Figures.begin(), Figures.end());
  const auto Top = std::min_element(Line.begin(), Line.end(),
                                    [](XY A, XY B) { return A.Y < B.Y; });
  EXPECT_EQ(Top - Line.begin(), Highest - Figures.begin());
  for (std::size_t I = 0; I < Line.size(); ++I)
    for (std::size_t J = 0; J < Line.size(); ++J)
      if (Figures[I] > Figures[J]) {
        EXPECT_LT(Line[I].Y, Line[J].Y) << "passes " << I << ", " << J;
      }
  // The seventh pass's 3.0 lies on the level of the tick labelled 3; the
  // third's 5.0 on that of 5 and of 20 GHz: 5.0 x 2000 MHz / 0.5 a cycle.
  const std::optional<XY> Three = LabelAt(Elements, "figure-ticks", "3");
  const std::optional<XY> Five = LabelAt(Elements, "figure-ticks", "5");
  const std::optional<XY> Clock = LabelAt(Elements, "clock-ticks", "20");
  ASSERT_TRUE(Three && Five && Clock) << Svg;
  EXPECT_NEAR(Line[6].Y, Three->Y, 0.051);
  EXPECT_NEAR(Line[2].Y, Five->Y, 0.051);
  EXPECT_NEAR(Line[2].Y, Clock->Y, 0.051);
  // 10 s is 20 x 10^9 ticks at 2000 MHz.
  const std::optional<XY> TenSeconds = LabelAt(Elements, "time-ticks", "10");
  ASSERT_TRUE(TenSeconds) << Svg;
  EXPECT_NEAR(TenSeconds->X,
              Frame.Left + Width * 20 * TicksUnit / Passes.Ticks.back(), 0.051);
  // The average is drawn on the same time.
  const std::vector<XY> Average = LinePoints(Elements, "average");
  ASSERT_EQ(Average.size(), Line.size());
  for (std::size_t I = 0; I < Line.size(); ++I)
    EXPECT_EQ(Average[I].X, Line[I].X) << "pass " << I;
  EXPECT_EQ(RenderFailure(Svg), "");
}

TEST(SvgChartTest, EveryRunGivesAChartWithItsLinesInTheFrame) {
  const struct {
    const char *What;
    std::vector<double> Figures;
  } Cases[] = {
      {"no pass", {}},
      {"one pass", {3.0}},
      {"equal figures", {3.0, 3.0, 3.0, 3.0}},
      {"a figure of 0 only", {0.0, 0.0}},
      {"NAN amid", {3.0, NAN, 2.5, 3.5}},
      {"INF first, -INF last", {INFINITY, 3.0, 2.0, -INFINITY}},
      {"nothing finite", {NAN, INFINITY}},
      {"figures past any run's", {-1e308, 1.7e308, 5e-324}},
      {"a flat line of a tiny figure", {1e-323, 1e-323}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const RecordedRun Passes(Case.Figures);
    const std::string Svg = DrawChart(Passes.Current, Passes.Average,
                                      LabelsFor(Case.Figures.size()));
    const std::vector<Element> Elements = ElementsOf(Svg);
    // No value is written as nan or inf.
    for (const Element &E : Elements)
      for (const auto &[Name, Value] : E.Attributes) {
        std::string Lower = Value;
        std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                       [](unsigned char C) { return std::tolower(C); });
        EXPECT_TRUE(Lower.find("nan") == std::string::npos &&
                    Lower.find("inf") == std::string::npos)
            << E.Name << " " << Name << "=\"" << Value << "\"";
      }
    const auto Finite = static_cast<std::size_t>(
        std::count_if(Case.Figures.begin(), Case.Figures.end(),
                      [](double F) { return std::isfinite(F); }));
    const std::vector<XY> Line = LinePoints(Elements, "current");
    EXPECT_EQ(Line.size(), Finite);
    // No line at all for a series with no point.
    EXPECT_EQ(std::count_if(
                  Elements.begin(), Elements.end(),
                  [](const Element &E) { return E.Name == "polyline"; }) != 0,
              Finite != 0);
    const Box Frame = FrameOf(Elements);
    for (const XY &Point : Line) {
      EXPECT_TRUE(Point.X >= Frame.Left - 0.05 && Point.X <= Frame.Right + 0.05)
          << Point.X;
      EXPECT_TRUE(Point.Y >= Frame.Top - 0.05 && Point.Y <= Frame.Bottom + 0.05)
          << Point.Y;
    }
    EXPECT_EQ(RenderFailure(Svg), "");
  }
}

TEST(SvgChartTest, AFlatRunLiesOnTheTickOfItsFigure) {
  for (const double Figure : {3.0, 0.0}) {
    SCOPED_TRACE(Figure);
    const RecordedRun Passes(std::vector<double>(5, Figure));
    const std::vector<Element> Elements =
        ElementsOf(DrawChart(Passes.Current, Passes.Average, LabelsFor(5)));
    const std::vector<XY> Line = LinePoints(Elements, "current");
    const std::optional<XY> Label =
        LabelAt(Elements, "figure-ticks", Figure == 0 ? "0.0" : "3");
    ASSERT_TRUE(Label);
    ASSERT_EQ(Line.size(), 5u);
    for (const XY &Point : Line)
      EXPECT_NEAR(Point.Y, Label->Y, 0.051);
  }
}

/// The text of every text element, its references resolved.
std::vector<std::string> TextsOf(const std::vector<Element> &Elements) {
  static const std::regex Reference("&(amp|lt|gt|quot|apos|#[0-9]+);");
  static const std::map<std::string, char> Named = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::vector<std::string> Out;
  for (const Element &E : Elements) {
    if (E.Name != "text")
      continue;
    std::string Text;
    auto At = E.Text.cbegin();
    for (std::sregex_iterator R(E.Text.begin(), E.Text.end(), Reference), End;
         R != End; ++R) {
      Text.append(At, (*R)[0].first);
      const std::string Name = (*R)[1];
      Text += Named.count(Name) ? Named.at(Name)
                                : static_cast<char>(std::stoi(Name.substr(1)));
      At = (*R)[0].second;
    }
    Out.push_back(Text.append(At, E.Text.cend()));
  }
  return Out;
}

TEST(SvgChartTest, HostileLabelsAreEscapedAndTheDocumentStaysWellFormed) {
  const RecordedRun Passes({3.0, 3.5});
  ChartLabels Labels = LabelsFor(2);
  Labels.Processor = "<script>&\"'\x01\x1B[31m\xFF\xC0\xAF</text>";
  Labels.Host = "h<o>st\x1B";
  Labels.Date = std::string("12\0\x7F\r\n]]>\xE2\x82", 11);
  const std::string Svg = DrawChart(Passes.Current, Passes.Average, Labels);
  EXPECT_EQ(Svg.find("<script"), std::string::npos);
  const std::vector<std::string> Texts = TextsOf(ElementsOf(Svg));
  const std::string Fffd = "\xEF\xBF\xBD";
  const std::string Title = "vexmor: instructions per counter tick on "
                            "<script>&\"'" +
                            Fffd + Fffd + "[31m" + Fffd + Fffd + Fffd +
                            "</text>";
  const std::string DateShown = "h<o>st" + Fffd + " \xC2\xB7 12" + Fffd +
                                "\x7F\r\n]]>" + Fffd + Fffd +
                                " \xC2\xB7 counter";
  ASSERT_GE(Texts.size(), 2u);
  EXPECT_EQ(Texts[0], Title);
  EXPECT_EQ(Texts[1].substr(0, DateShown.size()), DateShown);
  EXPECT_EQ(RenderFailure(Svg), "");
}

TEST(SvgChartTest, TheSubtitleShowsTheRateAndTheRatePerCycleAsGiven) {
  const struct {
    double PerCycle;
    const char *Shown;
  } Cases[] = {{0.5, "if 0.5 instructions"},
               {6, "if 6 instructions"},
               {1.25, "if 1.25 instructions"}};
  const RecordedRun Passes({3.0, 3.5});
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Shown);
    const ChartLabels Labels{"H",   "P",          "D", 2599.998, Case.PerCycle,
                             12345, std::nullopt, {},  ""};
    const std::vector<Element> Elements =
        ElementsOf(DrawChart(Passes.Current, Passes.Average, Labels));
    const std::vector<std::string> Texts = TextsOf(Elements);
    ASSERT_GE(Texts.size(), 2u);
    EXPECT_NE(Texts[1].find("counter 2599.998 MHz"), std::string::npos)
        << Texts[1];
    EXPECT_NE(Texts[1].find("12345 passes"), std::string::npos) << Texts[1];
    // The right axis says which clock it is, and at what rate per cycle.
    const std::optional<Element> Clock = ElementWithId(Elements, "clock-title");
    const std::optional<Element> Rate = ElementWithId(Elements, "clock-rate");
    ASSERT_TRUE(Clock && Rate);
    EXPECT_EQ(Clock->Text, "core clock, GHz, at least (counts time off a CPU)");
    EXPECT_EQ(Rate->Text, std::string(Case.Shown) + " retire per core cycle");
  }
}

/// The band's stretches and the legend's entries, read back.
struct BandShown {
  struct Stretch {
    double X, Width, Y, Height;
    std::string Fill, Opacity;
  };
  std::vector<Stretch> Stretches;
  std::string Heading;               ///< the legend's
  std::vector<std::string> Swatches; ///< the legend's colours, in order
  std::vector<std::string> Names;    ///< the causes' after them
};

BandShown BandOf(const std::string &Svg) {
  BandShown Out;
  for (const Element &E : ElementsOf(Svg))
    if (E.GroupId == "lost-band" && E.Name == "rect")
      Out.Stretches.push_back(
          {Number(E.Attributes.at("x")), Number(E.Attributes.at("width")),
           Number(E.Attributes.at("y")), Number(E.Attributes.at("height")),
           E.Attributes.at("fill"), E.Attributes.at("fill-opacity")});
  // The legend: its heading, then a square in each colour before its
  // cause's name.
  bool Heading = true;
  for (const Element &E : ElementsOf(Svg)) {
    if (E.GroupId != "lost-legend")
      continue;
    if (E.Name == "rect")
      Out.Swatches.push_back(E.Attributes.at("fill"));
    else if (E.Name == "text" && Heading) {
      Out.Heading = E.Text;
      Heading = false;
    } else if (E.Name == "text")
      Out.Names.push_back(E.Text);
  }
  return Out;
}

TEST(SvgChartTest, TheBandColoursEachStretchByItsCauseAndTheLegendNamesThem) {
  const std::vector<double> Figures(10, 3.0);
  const RecordedRun Passes(Figures);
  // Pass I, a Share of its time lost, most of it to Cause.
  const auto Pass = [&Passes](std::size_t I, LostCause Cause, double Share) {
    return BandSpan{I == 0 ? 0 : Passes.Ticks[I - 1], Passes.Ticks[I], Cause,
                    Share};
  };
  struct Drawn {
    std::size_t FirstPass, LastPass;
    LostCause Cause;
    /// Full from the 90th percentile of the shares, at least a tenth;
    /// paler below.
    const char *Opacity;
  };
  const struct {
    const char *What;
    std::vector<BandSpan> Spans;
    std::vector<Drawn> Stretches;
    std::vector<std::string> Names; ///< the causes in the legend
    PartsTold Told;                 ///< of the accounts
  } Cases[] = {
      {"three causes; neighbours alike as one stretch",
       {Pass(1, LostCause::Waiting, 0.1), Pass(2, LostCause::Waiting, 0.1),
        Pass(4, LostCause::Stolen, 0.05), Pass(5, LostCause::Waiting, 0.01),
        Pass(6, LostCause::Waiting, 0.1), Pass(7, LostCause::Slower, 0.1)},
       {{1, 2, LostCause::Waiting, "1.0"},
        {4, 4, LostCause::Stolen, "0.5"},
        {5, 5, LostCause::Waiting, "0.2"},
        {6, 6, LostCause::Waiting, "1.0"},
        {7, 7, LostCause::Slower, "1.0"}},
       {"waiting for a CPU", "stolen by the hypervisor",
        "on a CPU running slower"},
       {}},
      {"every cause, the first pass and the last",
       {Pass(0, LostCause::Slower, 0.04), Pass(3, LostCause::Elsewhere, 0.03),
        Pass(6, LostCause::Stolen, 0.07), Pass(9, LostCause::Waiting, 0.09)},
       {{0, 0, LostCause::Slower, "0.4"},
        {3, 3, LostCause::Elsewhere, "0.3"},
        {6, 6, LostCause::Stolen, "0.7"},
        {9, 9, LostCause::Waiting, "0.9"}},
       {"waiting for a CPU", "stolen by the hypervisor", "elsewhere",
        "on a CPU running slower"},
       {}},
      {"a system that tells no wait for a CPU and no steal",
       {Pass(3, LostCause::Elsewhere, 0.5), Pass(6, LostCause::Slower, 0.5)},
       {{3, 3, LostCause::Elsewhere, "1.0"}, {6, 6, LostCause::Slower, "1.0"}},
       {"off a CPU (no wait or steal told)", "on a CPU running slower"},
       {.Waiting = false, .Stolen = false}},
      {"a run that lost time all along: full at its own high share, which "
       "one pass that lost the most does not set",
       {Pass(0, LostCause::Waiting, 0.3), Pass(1, LostCause::Waiting, 0.3),
        Pass(2, LostCause::Waiting, 0.3), Pass(3, LostCause::Waiting, 0.3),
        Pass(4, LostCause::Waiting, 0.3), Pass(5, LostCause::Waiting, 0.3),
        Pass(6, LostCause::Waiting, 0.3), Pass(7, LostCause::Waiting, 0.3),
        Pass(8, LostCause::Waiting, 0.6), Pass(9, LostCause::Waiting, 0.9)},
       {{0, 7, LostCause::Waiting, "0.5"}, {8, 9, LostCause::Waiting, "1.0"}},
       {"waiting for a CPU"},
       {}},
      {"nothing lost", {}, {}, {}, {}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    ChartLabels Labels = LabelsFor(Figures.size());
    Labels.Told = Case.Told;
    const std::string Svg =
        DrawChart(Passes.Current, Passes.Average, Labels, &Case.Spans);
    const std::vector<Element> Elements = ElementsOf(Svg);
    const BandShown Band = BandOf(Svg);
    // The legend: a heading, then each cause shown, in the causes' order.
    const std::string Heading = "band under the plot: time lost below the "
                                "median, by its main cause:";
    EXPECT_EQ(Band.Heading, Case.Names.empty() ? Heading + " none" : Heading);
    EXPECT_EQ(Band.Names, Case.Names);
    ASSERT_EQ(Band.Swatches.size(), Case.Names.size());
    std::map<std::string, std::string> ColourOf;
    for (std::size_t I = 0; I < Case.Names.size(); ++I)
      ColourOf[Case.Names[I]] = Band.Swatches[I];
    // Each stretch where its passes are, under the frame, above the time's
    // labels, in its cause's colour.
    const Box Frame = FrameOf(Elements);
    const double Width = Frame.Right - Frame.Left;
    const std::optional<XY> Label = LabelAt(Elements, "time-ticks", "10");
    ASSERT_TRUE(Label);
    ASSERT_EQ(Band.Stretches.size(), Case.Stretches.size());
    for (std::size_t I = 0; I < Case.Stretches.size(); ++I) {
      SCOPED_TRACE(testing::Message() << "stretch " << I);
      const Drawn &Expected = Case.Stretches[I];
      const auto &Stretch = Band.Stretches[I];
      const double From =
          Expected.FirstPass == 0 ? 0 : Passes.Ticks[Expected.FirstPass - 1];
      const double To = Passes.Ticks[Expected.LastPass];
      EXPECT_NEAR(Stretch.X, Frame.Left + Width * From / Passes.Ticks.back(),
                  0.0051);
      EXPECT_NEAR(Stretch.X + Stretch.Width,
                  Frame.Left + Width * To / Passes.Ticks.back(), 0.011);
      EXPECT_GT(Stretch.Y, Frame.Bottom);
      EXPECT_LT(Stretch.Y + Stretch.Height, Label->Y - 6);
      EXPECT_GT(Stretch.Height, 0);
      // The legend's name of its cause: the name, and what was not told.
      const std::string Name = LostCauseName(Expected.Cause, Case.Told);
      const auto Named = ColourOf.lower_bound(Name);
      ASSERT_NE(Named, ColourOf.end());
      EXPECT_TRUE(Named->first.starts_with(Name)) << Named->first;
      EXPECT_EQ(Stretch.Fill, Named->second);
      EXPECT_EQ(Stretch.Opacity, Expected.Opacity);
    }
    EXPECT_EQ(RenderFailure(Svg), "");
  }
}

/// How far apart two colours "#rrggbb" are, as points in RGB.
double ColourDistance(const std::string &A, const std::string &B) {
  double Squares = 0;
  for (std::size_t At = 1; At < 7; At += 2) {
    const int Difference = std::stoi(A.substr(At, 2), nullptr, 16) -
                           std::stoi(B.substr(At, 2), nullptr, 16);
    Squares += Difference * Difference;
  }
  return std::sqrt(Squares);
}

TEST(SvgChartTest, TheBandsColoursAreTheirOwn) {
  // Every cause shown: four colours, each well apart from the others and
  // from the lines'.
  const RecordedRun Passes({3.0, 2.0, 1.0, 2.5});
  std::vector<BandSpan> Spans;
  for (std::size_t I = 0; I < LostCauseCount; ++I)
    Spans.push_back({I == 0 ? 0 : Passes.Ticks[I - 1], Passes.Ticks[I],
                     static_cast<LostCause>(I), 1});
  const std::string Svg =
      DrawChart(Passes.Current, Passes.Average, LabelsFor(4), &Spans);
  std::vector<std::string> Colours = BandOf(Svg).Swatches;
  ASSERT_EQ(Colours.size(), LostCauseCount);
  for (const Element &E : ElementsOf(Svg))
    if (E.Name == "polyline")
      Colours.push_back(E.Attributes.at("stroke"));
  ASSERT_EQ(Colours.size(), LostCauseCount + 2);
  for (std::size_t I = 0; I < LostCauseCount; ++I)
    for (std::size_t J = I + 1; J < Colours.size(); ++J)
      EXPECT_GE(ColourDistance(Colours[I], Colours[J]), 60)
          << Colours[I] << " and " << Colours[J];
  // Without accounts there is no band at all.
  const BandShown None =
      BandOf(DrawChart(Passes.Current, Passes.Average, LabelsFor(4)));
  EXPECT_TRUE(None.Heading.empty() && None.Stretches.empty());
}

PassAccount Spent(double Seconds, double Waiting, double Stolen) {
  PassAccount Account;
  Account.OnCpu = Seconds - Waiting - Stolen;
  Account.Waiting = Waiting;
  Account.Stolen = Stolen;
  return Account;
}

/// A pass as vexmor wrote its figure, with its account if it had one.
struct RunRow {
  const char *Figure;
  std::optional<PassAccount> Account;
};

/// The chart ChartOutput writes of Rows at 2000 MHz, drawn after the
/// summary has ranked its figures, as vexmor-log draws it; empty on a
/// failure.
std::string ChartOutputOf(const std::vector<RunRow> &Rows,
                          std::optional<ChartMachine> Machine) {
  const test::TemporaryFolder Folder("vexmor-chart-output");
  OutputTarget Target;
  EXPECT_TRUE(CheckTarget("--svg", Folder.Path + "/run.svg", Target).IsOk());
  RunRecord Record(6);
  SummaryOutput Summary(1);
  ChartOutput Chart(Target, &Summary, std::move(Machine));
  for (const RunRow &Row : Rows) {
    const Figure Read = *ReadFigure(Row.Figure, '.');
    PassRow Pass = Record.Add(Read, Read, 2000);
    Pass.Account = Row.Account;
    EXPECT_TRUE(Summary.Pass(Pass).IsOk() && Chart.Pass(Pass).IsOk());
  }
  RunEnd End;
  End.Record = &Record;
  End.CounterMhz = 2000;
  (void)Summary.Summarise(End);
  if (!Chart.End(End).IsOk())
    return "";
  std::ifstream File(Folder.Path + "/run.svg");
  return {std::istreambuf_iterator<char>(File),
          std::istreambuf_iterator<char>()};
}

TEST(ChartOutputTest, MeasuresTheBandAgainstTheSummarysMedian) {
  // Passes of figures 4, 2, 4, 8, 1, 2, the first without an account (as
  // with --run): the median 2.
  const std::string Svg = ChartOutputOf(
      {
          {"4", std::nullopt},
          {"2", Spent(0.3, 0.1, 0)},
          {"4", Spent(0.15, 0, 0)},
          {"8", Spent(0.075, 0, 0)},
          {"1", Spent(0.6, 0, 0.125)},
          {"2", Spent(0.3, 0, 0)},
      },
      std::nullopt);
  const BandShown Band = BandOf(Svg);
  // Only the pass of 1 is below 2: 0.3 s of its 0.6 s lost, 0.125 s of it
  // stolen and the rest on a CPU.
  ASSERT_EQ(Band.Stretches.size(), 1U) << Svg;
  EXPECT_EQ(Band.Names, std::vector<std::string>{"on a CPU running slower"});
  ASSERT_EQ(Band.Swatches.size(), 1U);
  EXPECT_EQ(Band.Stretches[0].Fill, Band.Swatches[0]);
  EXPECT_EQ(Band.Stretches[0].Opacity, "1.0");
  EXPECT_EQ(RenderFailure(Svg), "");
}

/// The character data of the first element Name, as written.
std::string TextOf(const std::vector<Element> &Elements,
                   const std::string &Name) {
  for (const Element &E : Elements)
    if (E.Name == Name)
      return E.Text;
  return "";
}

/// librsvg's picture of Svg as a binary PPM (P6), read by pngtopnm; its
/// pixels from Data on, Width a row.
struct Picture {
  std::string Ppm;
  std::size_t Width = 0, Height = 0, Data = 0;
  /// Pixels of row Y, from X1 to X2, of a dark grey: each component below
  /// 0x80 and within 0x18 of the others (no line's colour, antialiased or
  /// not, is one).
  std::size_t DarkGreyIn(std::size_t Y, std::size_t X1, std::size_t X2) const {
    std::size_t Count = 0;
    for (std::size_t X = X1; X < X2 && Y < Height && X < Width; ++X) {
      const auto At = Data + 3 * (Y * Width + X);
      const int R = static_cast<unsigned char>(Ppm[At]);
      const int G = static_cast<unsigned char>(Ppm[At + 1]);
      const int B = static_cast<unsigned char>(Ppm[At + 2]);
      Count += std::max({R, G, B}) < 0x80 &&
                       std::max({R, G, B}) - std::min({R, G, B}) <= 0x18
                   ? 1u
                   : 0u;
    }
    return Count;
  }
};

Picture Rendered(const std::string &Svg) {
  const test::TemporaryFolder Folder("vexmor-chart-picture");
  std::ofstream(Folder.Path + "/chart.svg") << Svg;
  const test::ChildResult Png =
      test::RunChild({VEXMOR_RSVG_CONVERT, "-o", Folder.Path + "/chart.png",
                      Folder.Path + "/chart.svg"});
  EXPECT_EQ(Png.ExitCode, 0) << Png.Stderr;
  Picture Out;
  Out.Ppm =
      test::RunChild({VEXMOR_PNGTOPNM, Folder.Path + "/chart.png"}).Stdout;
  std::istringstream Header(Out.Ppm);
  std::string Magic;
  int Depth = 0;
  Header >> Magic >> Out.Width >> Out.Height >> Depth;
  EXPECT_TRUE(Magic == "P6" && Depth == 255) << Magic;
  Out.Data = static_cast<std::size_t>(Header.tellg()) + 1;
  EXPECT_EQ(Out.Ppm.size(), Out.Data + 3 * Out.Width * Out.Height);
  return Out;
}

TEST(ChartOutputTest, ABusyRunAndAPipelineRunEachSayWhatTheyShow) {
  // A run pinned to a CPU that a busy loop joined for three passes, which
  // waited for it half their time; and a pipeline's run, without accounts,
  // whose figures stay well above 0.
  const auto Busy = [](double Seconds) { return Spent(Seconds, 0, 0); };
  const struct {
    const char *What;
    std::vector<RunRow> Rows;
    const char *Median;
    bool Band;
  } Cases[] = {
      {"a pinned busy run",
       {{"8", std::nullopt},
        {"8", Busy(0.075)},
        {"7.9", Busy(0.076)},
        {"4", Spent(0.15, 0.075, 0)},
        {"4.1", Spent(0.146, 0.07, 0)},
        {"3.9", Spent(0.154, 0.077, 0)},
        {"8.1", Busy(0.074)},
        {"8", Busy(0.075)},
        {"8", Busy(0.075)}},
       "8.000",
       true},
      {"a pipeline's run",
       {{"3", std::nullopt},
        {"3.1", std::nullopt},
        {"2.9", std::nullopt},
        {"2.5", std::nullopt},
        {"3.2", std::nullopt},
        {"3", std::nullopt},
        {"3.05", std::nullopt}},
       "3.000",
       false},
  };
  const ChartMachine Machine{"test-host", "Test Processor",
                             "2026-12-12 10:00 UTC"};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string Svg = ChartOutputOf(Case.Rows, Machine);
    const std::vector<Element> Elements = ElementsOf(Svg);
    const std::string Median = std::string("median ") + Case.Median;
    // The title and the description name the machine, the run and its
    // median.
    const std::string Title = TextOf(Elements, "title");
    const std::string Desc = TextOf(Elements, "desc");
    const std::string Passes = std::to_string(Case.Rows.size()) + " passes";
    for (const std::string &Part :
         {Machine.Host, Machine.Processor, Machine.Date, Passes, Median})
      EXPECT_NE(Title.find(Part), std::string::npos) << Part << " in " << Title;
    for (const std::string &Part :
         {Machine.Host, Machine.Processor, Machine.Date, Passes,
          std::string("counter 2000.000 MHz"),
          std::string("Median figure ") + Case.Median})
      EXPECT_NE(Desc.find(Part), std::string::npos) << Part << " in " << Desc;
    EXPECT_EQ(Desc.find("band") != std::string::npos, Case.Band) << Desc;
    // The band's legend says what it shows and what its shading means.
    EXPECT_EQ(BandOf(Svg).Heading.find("time lost below the median") !=
                  std::string::npos,
              Case.Band);
    EXPECT_EQ(ElementWithId(Elements, "lost-shading").has_value(), Case.Band);
    // The figure axis starts at 0, at the frame's bottom, whatever the
    // lowest figure; the median lies where its figure does on it.
    const Box Frame = FrameOf(Elements);
    const std::optional<XY> Zero = LabelAt(Elements, "figure-ticks", "0");
    ASSERT_TRUE(Zero) << Svg;
    EXPECT_NEAR(Zero->Y, Frame.Bottom, 0.051);
    std::optional<XY> Top;
    double TopValue = 0;
    for (const Element &E : Elements)
      if (E.GroupId == "figure-ticks" && Number(E.Text) > TopValue) {
        TopValue = Number(E.Text);
        Top = XY{Number(E.Attributes.at("x")), Number(E.Attributes.at("y"))};
      }
    ASSERT_TRUE(Top);
    const std::optional<Element> Line = ElementWithId(Elements, "median");
    const std::optional<Element> Label =
        ElementWithId(Elements, "median-label");
    ASSERT_TRUE(Line && Label) << Svg;
    EXPECT_EQ(Label->Text, Median);
    const double MedianY = Number(Line->Attributes.at("y1"));
    EXPECT_EQ(Line->Attributes.at("y2"), Line->Attributes.at("y1"));
    EXPECT_NEAR(MedianY,
                Zero->Y + (Top->Y - Zero->Y) * Number(Case.Median) / TopValue,
                0.051);
    // In the picture, the dashed line darkens most of its row (of 790
    // pixels, 6 of every 10 dashed).
    const Picture Shown = Rendered(Svg);
    const auto Row = static_cast<std::size_t>(MedianY);
    EXPECT_GT(std::max({Shown.DarkGreyIn(Row - 1, 80, 870),
                        Shown.DarkGreyIn(Row, 80, 870),
                        Shown.DarkGreyIn(Row + 1, 80, 870)}),
              350u);
  }
}

TEST(SvgChartTest, IsTheSameInALocaleWithADecimalComma) {
  const test::TemporaryFolder Folder("vexmor-chart-locale");
  const test::ChildResult Compiled =
      test::RunChild({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8",
                      Folder.Path + "/de_DE.UTF-8"});
  ASSERT_EQ(Compiled.ExitCode, 0) << Compiled.Stderr;
  const RecordedRun Passes({3.25, 2.75, 3.5});
  const ChartLabels Labels{"H", "P", "D", 2599.998, 0.5, 3, 3.25, {}, ""};
  const std::string InC = DrawChart(Passes.Current, Passes.Average, Labels);
  // The locale is taken from the folder only for the drawing, and the
  // process's own is put back at once.
  const std::string Before = std::setlocale(LC_ALL, nullptr);
  const char *OldPath = std::getenv("LOCPATH");
  const std::optional<std::string> Path =
      OldPath ? std::optional<std::string>(OldPath) : std::nullopt;
  ASSERT_EQ(setenv("LOCPATH", Folder.Path.c_str(), 1), 0);
  const bool German = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  const std::string InGerman =
      German ? DrawChart(Passes.Current, Passes.Average, Labels) : "";
  std::setlocale(LC_ALL, Before.c_str());
  if (Path)
    setenv("LOCPATH", Path->c_str(), 1);
  else
    unsetenv("LOCPATH");
  ASSERT_TRUE(German) << "de_DE.UTF-8 was not taken";
  EXPECT_EQ(InGerman, InC);
}

TEST(SvgChartTest, AFewPassesAreEachMarkedAndOneIsNamedSo) {
  // Up to MarkedPasses (60) passes, a dot at each on its line; past that,
  // the line alone.
  const struct {
    std::size_t Passes;
    const char *Named;
    bool Marked;
  } Cases[] = {{1, "1 pass", true},
               {5, "5 passes", true},
               {60, "60 passes", true},
               {61, "61 passes", false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Named);
    std::vector<double> Figures;
    for (std::size_t I = 0; I < Case.Passes; ++I)
      Figures.push_back(3 + static_cast<double>(I % 4) / 4);
    const RecordedRun Passes(Figures);
    const std::string Svg =
        DrawChart(Passes.Current, Passes.Average, LabelsFor(Case.Passes));
    const std::vector<Element> Elements = ElementsOf(Svg);
    const std::string Title = TextOf(Elements, "title");
    const std::vector<std::string> Texts = TextsOf(Elements);
    ASSERT_GE(Texts.size(), 2u);
    const std::string Named = Case.Named;
    EXPECT_NE(Title.find(": " + Named), std::string::npos) << Title;
    EXPECT_EQ(Texts[1].substr(Texts[1].size() - Named.size() - 3),
              "\xC2\xB7 " + Named);
    for (const std::string &Text : {Title, Texts[1]})
      EXPECT_EQ(Text.find(" 1 passes"), std::string::npos) << Text;
    // Each mark on its pass's point of the line, inside the frame.
    const std::vector<XY> Line = LinePoints(Elements, "current");
    ASSERT_EQ(Line.size(), Case.Passes);
    std::vector<XY> Marks;
    for (const Element &E : Elements)
      if (E.GroupId == "current-marks" && E.Name == "circle")
        Marks.push_back(
            {Number(E.Attributes.at("cx")), Number(E.Attributes.at("cy"))});
    ASSERT_EQ(Marks.size(), Case.Marked ? Case.Passes : 0);
    const Box Frame = FrameOf(Elements);
    for (std::size_t I = 0; I < Marks.size(); ++I) {
      EXPECT_EQ(Marks[I].X, Line[I].X);
      EXPECT_EQ(Marks[I].Y, Line[I].Y);
      EXPECT_TRUE(Marks[I].X >= Frame.Left && Marks[I].X <= Frame.Right &&
                  Marks[I].Y >= Frame.Top && Marks[I].Y <= Frame.Bottom);
    }
    EXPECT_EQ(RenderFailure(Svg), "");
  }
}

TEST(SvgChartTest, TimeIsInSecondsForAShortRunAndInMinutesOrHoursForALongOne) {
  const struct {
    double Seconds; ///< the run's
    std::vector<std::string> Labels;
    const char *Title;
  } Cases[] = {
      {20, {"0", "5", "10", "15", "20"}, "time, s (the sum"},
      {2.5, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5"}, "time, s (the sum"},
      {600,
       {"0", "2 min", "4 min", "6 min", "8 min", "10 min"},
       "time (the sum"},
      {5400,
       {"0", "15 min", "30 min", "45 min", "1 h", "1 h 15 min", "1 h 30 min"},
       "time (the sum"},
      {3 * 86400,
       {"0", "12 h", "24 h", "36 h", "48 h", "60 h", "72 h"},
       "time (the sum"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Seconds << " s");
    ChartSeries Current, Average;
    for (const double Part : {0.25, 0.5, 1.0}) {
      Current.Add(Case.Seconds * Part * 2000e6, 3);
      Average.Add(Case.Seconds * Part * 2000e6, 3);
    }
    const std::vector<Element> Elements =
        ElementsOf(DrawChart(Current, Average, LabelsFor(3)));
    std::vector<std::string> Labels;
    for (const Element &E : Elements)
      if (E.GroupId == "time-ticks")
        Labels.push_back(E.Text);
    EXPECT_EQ(Labels, Case.Labels);
    const std::optional<Element> Title = ElementWithId(Elements, "time-title");
    ASSERT_TRUE(Title);
    EXPECT_EQ(Title->Text.rfind(Case.Title, 0), 0u) << Title->Text;
  }
}

/// A run of 227,036 passes over two hours at 2000 MHz, about 8 with one
/// pass in a hundred down at 2.4, and from BusyFrom on, for BusyFor, half
/// that: a busy loop shared the CPU.
constexpr double BusyFrom = 3600, BusyFor = 600, LongRunSeconds = 7200;
RecordedRun TwoHourRun() {
  constexpr std::size_t Passes = 227'036;
  RecordedRun Out({});
  double Sum = 0;
  for (std::size_t I = 0; I < Passes; ++I) {
    const double Seconds = static_cast<double>(I + 1) * LongRunSeconds / Passes;
    const double Usual = 8 + static_cast<double>(I * 7919 % 13) / 100;
    const bool Busy = Seconds > BusyFrom && Seconds <= BusyFrom + BusyFor;
    const double Figure = I % 100 == 37 ? 2.4 : Busy ? Usual / 2 : Usual;
    Sum += Figure;
    Out.Current.Add(Seconds * 2000e6, Figure);
    Out.Average.Add(Seconds * 2000e6, Sum / static_cast<double>(I + 1));
  }
  return Out;
}

TEST(SvgChartTest, ATwoHourRunShowsItsBusyStretchBelowItsUsualBand) {
  const RecordedRun Run = TwoHourRun();
  const std::string Svg =
      DrawChart(Run.Current, Run.Average, LabelsFor(227'036));
  const std::vector<Element> Elements = ElementsOf(Svg);
  const Box Frame = FrameOf(Elements);
  const auto XOf = [&Frame](double Seconds) {
    return Frame.Left + (Frame.Right - Frame.Left) * Seconds / LongRunSeconds;
  };
  // Clear of the stretch's edges by a bin or two.
  const auto Busy = [&](double X) {
    return X > XOf(BusyFrom) + 3 && X < XOf(BusyFrom + BusyFor) - 3;
  };
  const auto Usual = [&](double X) {
    return X < XOf(BusyFrom) - 3 || X > XOf(BusyFrom + BusyFor) + 3;
  };
  // The band: its upper edge (the 95th percentiles) left to right, then its
  // lower edge (the 5th) back.
  std::vector<XY> Band;
  for (const Element &E : Elements)
    if (E.Name == "polygon" && E.Attributes.at("id") == "current-band") {
      for (const auto &[X, Y] : PointPairs(E.Attributes.at("points")))
        Band.push_back({Number(X), Number(Y)});
    }
  ASSERT_GE(Band.size(), MaxBins);
  const auto Half = static_cast<std::ptrdiff_t>(Band.size() / 2);
  const std::vector<XY> Upper(Band.begin(), Band.begin() + Half);
  const std::vector<XY> Lower(Band.begin() + Half, Band.end());
  const std::vector<XY> Median = LinePoints(Elements, "current");
  ASSERT_EQ(Median.size(), Upper.size());
  // The stretch's whole band lies below the rest's (a larger y), by about
  // 4 of the axis's 10 figures: a stretch, not a notch; so does its median.
  const double Height = Frame.Bottom - Frame.Top;
  double UsualLowest = 0, BusyHighest = Frame.Bottom;
  std::size_t BusyPoints = 0;
  for (std::size_t I = 0; I < Upper.size(); ++I) {
    if (Usual(Lower[Lower.size() - 1 - I].X))
      UsualLowest = std::max(UsualLowest, Lower[Lower.size() - 1 - I].Y);
    if (Busy(Upper[I].X)) {
      BusyHighest = std::min(BusyHighest, Upper[I].Y);
      ++BusyPoints;
      EXPECT_GT(Median[I].Y, Median.front().Y + Height / 4) << Median[I].X;
    }
  }
  EXPECT_GT(BusyHighest, UsualLowest + Height / 4);
  EXPECT_GT(BusyPoints, 30u);
  // The dips show as dots at 2.4, beneath the band, all along the run.
  const std::optional<XY> Two = LabelAt(Elements, "figure-ticks", "2");
  ASSERT_TRUE(Two);
  std::size_t Dips = 0;
  for (const Element &E : Elements)
    if (E.GroupId == "current-extremes" && E.Name == "circle")
      Dips += Number(E.Attributes.at("cy")) < Two->Y &&
                      Number(E.Attributes.at("cy")) > Two->Y - Height / 10
                  ? 1u
                  : 0u;
  EXPECT_GT(Dips, Median.size() / 2);
  // Time in minutes and hours, at round steps.
  std::vector<std::string> TimeLabels;
  for (const Element &E : Elements)
    if (E.GroupId == "time-ticks")
      TimeLabels.push_back(E.Text);
  EXPECT_EQ(TimeLabels,
            (std::vector<std::string>{"0", "20 min", "40 min", "1 h",
                                      "1 h 20 min", "1 h 40 min", "2 h"}));
  EXPECT_NE(TextOf(Elements, "desc").find("5th to the 95th percentile"),
            std::string::npos);
  const std::optional<Element> TimeTitle =
      ElementWithId(Elements, "time-title");
  ASSERT_TRUE(TimeTitle);
  EXPECT_EQ(TimeTitle->Text, "time (the sum of the passes&apos; ticks)");
  EXPECT_EQ(RenderFailure(Svg), "");
}

/// Where a text's ink lies in a picture of its own.
struct Ink {
  long Left = -1, Right = -1, Top = -1, Bottom = -1;
  bool Any() const { return Right >= 0; }
};

/// Every text of Svg but the tick labels, as written, each with what it
/// reads, its x and whether it is laid out from there (not centred nor
/// turned), and the width the chart took for it; none for a text squeezed
/// to fit.
struct ChartText {
  std::string Markup;
  double X;
  bool FromX;
  std::optional<double> Width;
};

std::vector<ChartText> TextsToMeasure(const std::string &Svg) {
  static const std::regex Ticks(R"re(<g id="[a-z]+-ticks".*?</g>)re");
  static const std::regex Text(R"re(<text([^>]*)>(.*?)</text>)re");
  static const std::regex Verdict(R"re(<tspan[^>]*>(.*?)</tspan>)re");
  static const std::regex Tag("<[^>]*>");
  const std::string Shown = std::regex_replace(Svg, Ticks, "");
  const auto Unescaped = [](std::string In) {
    for (const auto &[Entity, Character] :
         {std::pair("&lt;", "<"), std::pair("&gt;", ">"),
          std::pair("&quot;", "\""), std::pair("&apos;", "'"),
          std::pair("&amp;", "&")})
      for (std::size_t At; (At = In.find(Entity)) != std::string::npos;)
        In.replace(At, std::strlen(Entity), Character);
    return In;
  };
  std::vector<ChartText> Out;
  for (std::sregex_iterator It(Shown.begin(), Shown.end(), Text), End;
       It != End; ++It) {
    const std::string Attributes = (*It)[1], Inner = (*It)[2];
    std::smatch X;
    std::regex_search(Attributes, X, std::regex(R"re( x="([^"]*)")re"));
    ChartText Of{(*It)[0], X.empty() ? NAN : Number(X[1]),
                 !X.empty() &&
                     Attributes.find("text-anchor") == std::string::npos,
                 std::nullopt};
    if (Attributes.find("textLength") == std::string::npos) {
      // The verdict is bold, the title too.
      std::smatch Bold;
      const bool HasVerdict = std::regex_search(Inner, Bold, Verdict);
      const double Size =
          Attributes.find("font-size=\"16\"") != std::string::npos ? 16 : 12;
      const bool AllBold = Attributes.find("bold") != std::string::npos;
      const std::string Plain = Unescaped(
          std::regex_replace(std::regex_replace(Inner, Verdict, ""), Tag, ""));
      Of.Width =
          ChartTextWidth(Plain, Size, AllBold) +
          (HasVerdict ? ChartTextWidth(Unescaped(Bold[1]), Size, true) : 0);
    }
    Out.push_back(Of);
  }
  return Out;
}

/// librsvg with the one font of a folder (FontFile's), whatever family a
/// text asks for; its cache of fonts kept from one text to the next.
class OneFontRenderer {
public:
  explicit OneFontRenderer(const std::string &FontFile)
      : Folder("vexmor-chart-font") {
    const std::string Fonts = FontFile.substr(0, FontFile.rfind('/'));
    std::ofstream(Folder.Path + "/fonts.conf")
        << "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig><dir>"
        << Fonts << "</dir><cachedir>" << Folder.Path
        << "/cache</cachedir><match target=\"pattern\"><edit name=\"family\" "
           "mode=\"assign\" binding=\"strong\"><string>"
        << (Fonts.find("dejavu") != std::string::npos ? "DejaVu Sans"
                                                      : "Liberation Sans")
        << "</string></edit></match></fontconfig>\n";
  }

  /// The ink of Markup alone on a white picture of the chart's size.
  Ink InkOf(const std::string &Markup) const {
    std::ofstream(Folder.Path + "/text.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << ChartWidth
        << "\" height=\"" << ChartHeight
        << "\" font-family=\"sans-serif\" font-size=\"12\">" << Markup
        << "</svg>";
    test::ChildOptions Render;
    Render.Args = {VEXMOR_RSVG_CONVERT,
                   "-b",
                   "white",
                   "-o",
                   Folder.Path + "/text.png",
                   Folder.Path + "/text.svg"};
    Render.Environment = {{"FONTCONFIG_FILE", Folder.Path + "/fonts.conf"}};
    const test::ChildResult Png = test::RunChild(Render);
    EXPECT_EQ(Png.ExitCode, 0) << Png.Stderr;
    const std::string Ppm =
        test::RunChild({VEXMOR_PNGTOPNM, Folder.Path + "/text.png"}).Stdout;
    std::istringstream Header(Ppm);
    std::string Magic;
    long Width = 0, Height = 0, Depth = 0;
    Header >> Magic >> Width >> Height >> Depth;
    const auto Data = static_cast<std::size_t>(Header.tellg()) + 1;
    Ink Out;
    if (Magic != "P6" ||
        Ppm.size() != Data + 3 * static_cast<std::size_t>(Width * Height)) {
      ADD_FAILURE() << "no picture of " << Markup;
      return Out;
    }
    for (long Y = 0; Y < Height; ++Y)
      for (long X = 0; X < Width; ++X) {
        const auto At = Data + 3 * static_cast<std::size_t>(Y * Width + X);
        const bool Inked = static_cast<unsigned char>(Ppm[At]) < 0xF0 ||
                           static_cast<unsigned char>(Ppm[At + 1]) < 0xF0 ||
                           static_cast<unsigned char>(Ppm[At + 2]) < 0xF0;
        if (!Inked)
          continue;
        Out.Left = Out.Any() ? std::min(Out.Left, X) : X;
        Out.Right = std::max(Out.Right, X);
        Out.Top = Out.Top < 0 ? Y : Out.Top;
        Out.Bottom = Y;
      }
    return Out;
  }

private:
  test::TemporaryFolder Folder;
};

TEST(SvgChartTest, EveryTextFitsInTheWidestCommonFonts) {
  // The longest legends: a long run (the band's legend), every cause with
  // no wait or steal told, a failed run on a long-named machine. Each text,
  // drawn alone in DejaVu Sans (Debian's default) and in Liberation Sans,
  // has its ink inside the picture, and within the width the chart took
  // for it, which its layout keeps apart.
  const RecordedRun Long = TwoHourRun();
  ChartLabels Labels = LabelsFor(227'036);
  Labels.Host = "build-worker-07.eu-west-1.compute.example.org";
  Labels.Processor = "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz";
  Labels.Date = "2026-12-12 10:00 UTC";
  Labels.Median = 8.05;
  Labels.Failed = "interrupted (SIGINT)";
  Labels.Told.Waiting = Labels.Told.Stolen = false;
  const std::vector<BandSpan> Band = {{0, 1e12, LostCause::Waiting, 0.5},
                                      {1e12, 2e12, LostCause::Stolen, 0.2},
                                      {2e12, 3e12, LostCause::Elsewhere, 0.02},
                                      {3e12, 4e12, LostCause::Slower, 0.3}};
  const std::string Svg = DrawChart(Long.Current, Long.Average, Labels, &Band);
  const std::string FontFiles[] = {VEXMOR_FONT_DEJAVU, VEXMOR_FONT_LIBERATION2};
  const OneFontRenderer Renderers[] = {OneFontRenderer(FontFiles[0]),
                                       OneFontRenderer(FontFiles[1])};
  std::map<std::string, long> TitleWidth; ///< by font: they differ
  const std::vector<ChartText> Texts = TextsToMeasure(Svg);
  ASSERT_GE(Texts.size(), 15u);
  for (std::size_t F = 0; F < 2; ++F)
    for (const ChartText &Text : Texts) {
      const std::string &Font = FontFiles[F];
      SCOPED_TRACE(Font + ": " + Text.Markup);
      const Ink Drawn = Renderers[F].InkOf(Text.Markup);
      ASSERT_TRUE(Drawn.Any());
      EXPECT_GT(Drawn.Left, 0);
      EXPECT_LT(Drawn.Right, ChartWidth - 2);
      EXPECT_GT(Drawn.Top, 0);
      EXPECT_LT(Drawn.Bottom, ChartHeight - 1);
      if (Text.FromX && Text.Width) {
        EXPECT_LE(static_cast<double>(Drawn.Right), Text.X + *Text.Width);
      }
      if (&Text == &Texts.front())
        TitleWidth[Font] = Drawn.Right - Drawn.Left;
    }
  // Each font was the one drawn: the title's widths differ.
  ASSERT_EQ(TitleWidth.size(), 2u);
  EXPECT_NE(TitleWidth.begin()->second, TitleWidth.rbegin()->second);
}

} // namespace
} // namespace vexmor::log
