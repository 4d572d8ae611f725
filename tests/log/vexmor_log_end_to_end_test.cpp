//===- tests/log/vexmor_log_end_to_end_test.cpp - A run recorded ----------===//
//
// vexmor-log behind the test seam, whose passes have counts known in
// advance: the counts come back in the CSV, the summary agrees with it, and
// the chart renders as a picture with its plot drawn.
//
//===----------------------------------------------------------------------===//

#include "log/csv_log.h"
#include "log/svg_chart.h"
#include "support/child_process.h"
#include "support/report_patterns.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace vexmor::test {
namespace {

const std::string Seam = VEXMOR_SEAM_BINARY;
const std::string Log = VEXMOR_LOG_BINARY;

/// The seam's passes, then one of 0 ticks, whose failure hands over the
/// held lines and ends the run with a report.
const std::vector<std::int64_t> Counts = {123456789, 200000000, -5,
                                          7,         600000000, 150000001};

std::string Quoted(const std::string &Text) { return "'" + Text + "'"; }

/// Runs the seam over Passes into vexmor-log with Options.
ChildResult RecordSeamRun(const std::string &Options,
                          const std::vector<std::int64_t> &Passes = Counts) {
  std::ostringstream Pipeline;
  Pipeline << Quoted(Seam);
  for (const std::int64_t Count : Passes)
    Pipeline << ' ' << Count;
  Pipeline << " 0 2>&1 | " << Quoted(Log) << ' ' << Options;
  return RunChild({"/bin/sh", "-c", Pipeline.str()});
}

std::vector<std::vector<std::string>> CsvRows(const std::string &Text) {
  std::vector<std::vector<std::string>> Rows;
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    Rows.emplace_back();
    std::istringstream Fields(Line);
    std::string Field;
    while (std::getline(Fields, Field, ','))
      Rows.back().push_back(Field);
  }
  return Rows;
}

/// The summary's line that starts with Label.
std::string SummaryLine(const std::string &Summary, const std::string &Label) {
  std::istringstream Lines(Summary);
  std::string Line;
  while (std::getline(Lines, Line))
    if (Line.rfind(Label, 0) == 0)
      return Line;
  return "";
}

TEST(VexmorLogEndToEndTest, TheSeamsCountsComeBackInTheCsv) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Csv = Folder.Path + "/run.csv";
  const ChildResult Run =
      RecordSeamRun("--csv " + Quoted(Csv) + " --tsc-mhz 1000");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const auto Rows = CsvRows(ReadWholeFile(Csv));
  ASSERT_EQ(Rows.size(), Counts.size() + 1) << ReadWholeFile(Csv);
  EXPECT_EQ(ReadWholeFile(Csv).substr(0, std::string(log::CsvHeader).size()),
            log::CsvHeader);
  std::int64_t Total = 0;
  std::vector<double> Currents;
  for (std::size_t Pass = 0; Pass < Counts.size(); ++Pass) {
    SCOPED_TRACE(Pass + 1);
    const auto &Row = Rows[Pass + 1];
    ASSERT_EQ(Row.size(), 7u);
    Total += Counts[Pass];
    EXPECT_EQ(Row[0], std::to_string(Pass + 1));
    EXPECT_NEAR(std::stod(Row[1]), static_cast<double>(Total) / 1e9, 1e-6);
    EXPECT_EQ(Row[2], std::to_string(Counts[Pass]));
    EXPECT_EQ(Row[5], "1000.000000");
    const double Current = std::stod(Row[3]);
    EXPECT_NEAR(std::stod(Row[6]), Current * 1000 / 6, 0.001);
    Currents.push_back(Current);
  }

  // The summary agrees with the rows: passes, time, spread, how it ended.
  const std::string &Summary = Run.Stdout;
  EXPECT_EQ(SummaryLine(Summary, "Passes:"), "Passes:         6");
  std::ostringstream Duration;
  Duration << "Duration:       " << std::fixed << std::setprecision(3)
           << static_cast<double>(Total) / 1e9 << " s";
  EXPECT_EQ(SummaryLine(Summary, "Duration:").rfind(Duration.str(), 0), 0u)
      << Summary;
  std::sort(Currents.begin(), Currents.end());
  const std::string Spread = SummaryLine(Summary, "Current figure:");
  std::istringstream Words(Spread.substr(Spread.find("min")));
  std::string Name, Min, P5, Median, P95, Max;
  Words >> Name >> Min >> Name >> P5 >> Name >> Median >> Name >> P95 >> Name >>
      Max;
  EXPECT_EQ(std::stod(Min), Currents.front());
  EXPECT_EQ(std::stod(P5), Currents.front());
  EXPECT_EQ(std::stod(Median), Currents[2]); // the 3rd of 6
  EXPECT_EQ(std::stod(P95), Currents.back());
  EXPECT_EQ(std::stod(Max), Currents.back());
  EXPECT_EQ(SummaryLine(Summary, "Run ended:"),
            "Run ended:      vexmor failed: EZeroDivide, \"Floating point "
            "division by zero.\"");
}

/// The width and height a PNG file gives in its header.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string &Png) {
  const auto Word = [&](std::size_t At) {
    std::uint32_t Value = 0;
    for (std::size_t I = 0; I < 4; ++I)
      Value = Value << 8 | static_cast<unsigned char>(Png[At + I]);
    return Value;
  };
  if (Png.size() < 24 || Png.compare(1, 3, "PNG") != 0)
    return {0, 0};
  return {Word(16), Word(20)};
}

/// Pixels of a binary PPM (P6, 8 bits) that are the colour Red, Green, Blue
/// give or take Slack in each component.
std::size_t PixelsOf(const std::string &Ppm, int Red, int Green, int Blue,
                     int Slack) {
  std::istringstream Header(Ppm);
  std::string Magic;
  std::size_t Width = 0, Height = 0, Depth = 0;
  Header >> Magic >> Width >> Height >> Depth;
  if (Magic != "P6" || Depth != 255)
    return 0;
  const auto Data = static_cast<std::size_t>(Header.tellg()) + 1;
  std::size_t Count = 0;
  for (std::size_t At = Data; At + 2 < Ppm.size(); At += 3) {
    const auto Near = [&](std::size_t I, int Want) {
      return std::abs(static_cast<unsigned char>(Ppm[At + I]) - Want) <= Slack;
    };
    Count += Near(0, Red) && Near(1, Green) && Near(2, Blue) ? 1u : 0u;
  }
  return Count;
}

TEST(VexmorLogEndToEndTest, TheChartRendersWithItsPlotDrawn) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Svg = Folder.Path + "/run.svg";
  const std::string Png = Folder.Path + "/run.png";
  // Passes of a real run's kind: about 80 million ticks, a few slower. (The
  // seam runs the kernel in each pass.)
  std::vector<std::int64_t> Passes;
  for (std::int64_t Pass = 0; Pass < 40; ++Pass)
    Passes.push_back(80'000'000 + Pass % 7 * 1'000'000 +
                     (Pass % 10 == 0 ? 100'000'000 : 0));
  const ChildResult Run =
      RecordSeamRun("--svg " + Quoted(Svg) + " --tsc-mhz 2500", Passes);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  // Written whole, by way of a temporary file that is gone.
  EXPECT_FALSE(std::ifstream(Svg + ".part").good());
  const ChildResult Rendered = RunChild({VEXMOR_RSVG_CONVERT, "-o", Png, Svg});
  ASSERT_EQ(Rendered.ExitCode, 0) << Rendered.Stderr;
  const auto [Width, Height] = PngSize(ReadWholeFile(Png));
  EXPECT_EQ(Width, static_cast<std::uint32_t>(log::ChartWidth));
  EXPECT_EQ(Height, static_cast<std::uint32_t>(log::ChartHeight));
  // Both series are drawn: the current figure's blue, the average's red.
  const std::string Ppm = CommandOutput(std::string(VEXMOR_PNGTOPNM) + " " +
                                        Quoted(Png) + " 2>/dev/null");
  // (The legend holds about 50 of each.)
  EXPECT_GT(PixelsOf(Ppm, 0x4e, 0x79, 0xa7, 24), 400u);
  EXPECT_GT(PixelsOf(Ppm, 0xe1, 0x57, 0x59, 24), 400u);
}

TEST(VexmorLogEndToEndTest, AStreamThatIsNotVexmorsEndsWithStatus2) {
  const struct {
    const char *Input;
    const char *Message;
  } Cases[] = {
      {"printf ''", "vexmor-log: not vexmor's output: the input is empty\n"},
      {"echo hello", "vexmor-log: not vexmor's output: no banner at its start "
                     "at byte 0: found \"hello\\n\"\n"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Input);
    const ChildResult Run = RunChild(
        {"/bin/sh", "-c", std::string(Case.Input) + " | " + Quoted(Log)});
    EXPECT_EQ(Run.ExitCode, 2);
    EXPECT_EQ(Run.Stderr, Case.Message);
    EXPECT_EQ(Run.Stdout, "");
  }
}

TEST(VexmorLogEndToEndTest, TheFirstCtrlCEndsWithTheSummary) {
  // The CSV on standard output shows each row as it is written; once two
  // passes are in, Ctrl+C. A third line, cut short, is left out.
  const std::string Line = "Current: 3 Inst_takt: 3cycl 6   \r";
  ChildOptions Options;
  Options.Args = {Log, "--csv", "-", "--tsc-mhz", "1000"};
  Options.HoldStdin = true;
  Options.Awaiting = "the CSV's header, then two rows, then the end";
  bool Fed = false, Signalled = false;
  Options.Watch = [&](ChildControl &Child) {
    if (!Fed) {
      Fed = true;
      Child.Feed(BannerBytes + "Correction: 0\r\n" + Line + Line +
                 Line.substr(0, 12));
    } else if (!Signalled && CsvRows(Child.Output()).size() == 3) {
      Signalled = true;
      Child.SendSignal(SIGINT);
    }
  };
  const ChildResult Run = RunChild(Options);
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(CsvRows(Run.Stdout).size(), 3u) << Run.Stdout;
  EXPECT_EQ(SummaryLine(Run.Stderr, "Passes:"), "Passes:         2");
  EXPECT_EQ(SummaryLine(Run.Stderr, "Run ended:"),
            "Run ended:      stopped by Ctrl+C");
  EXPECT_EQ(SummaryLine(Run.Stderr, "Left out:"),
            "Left out:       the last line, cut short (12 bytes)");
}

} // namespace
} // namespace vexmor::test
