//===- tests/log/vexmor_log_end_to_end_test.cpp - A run recorded ----------===//
//
// vexmor-log behind the test seam, whose passes have counts known in
// advance: the counts come back in the CSV, the summary agrees with it, and
// the chart renders as a picture with its plot drawn. Then what ends a run,
// the files it must not touch, and its command line.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/csv_output.h"
#include "log/output/svg_chart.h"
#include "log/run/recorder.h"
#include "support/child_process.h"
#include "support/report_patterns.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vexmor::test {
namespace {

const std::string Seam = VEXMOR_SEAM_BINARY;
const std::string Log = VEXMOR_LOG_BINARY;

/// The seam's passes, then one of 0 ticks, whose failure hands over the
/// held lines and ends the run with a report.
const std::vector<std::int64_t> Counts = {123456789, 200000000, -5,
                                          7,         600000000, 150000001};

std::string Fixed(double Value, int Decimals) {
  std::ostringstream Text;
  Text << std::fixed << std::setprecision(Decimals) << Value;
  return Text.str();
}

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

TEST(VexmorLogEndToEndTest, TheSeamsCountsComeBackInTheCsv) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Csv = Folder.Path + "/run.csv";
  const ChildResult Run =
      RecordSeamRun("--csv " + Quoted(Csv) + " --tsc-mhz 1000");
  // The seam ends with its failure, a pass of 0 ticks: the run's.
  EXPECT_EQ(Run.ExitCode, log::RunFailed) << Run.Stderr;
  const auto Rows = CsvRows(ReadWholeFile(Csv));
  ASSERT_EQ(Rows.size(), Counts.size() + 1) << ReadWholeFile(Csv);
  EXPECT_EQ(ReadWholeFile(Csv).substr(0, log::CsvHeader.size()),
            log::CsvHeader);
  std::int64_t Total = 0;
  std::vector<double> Currents;
  for (std::size_t Pass = 0; Pass < Counts.size(); ++Pass) {
    SCOPED_TRACE(Pass + 1);
    const auto &Row = Rows[Pass + 1];
    ASSERT_EQ(Row.size(), Rows[0].size());
    // Without --run, no pass has an account.
    for (std::size_t Field = 7; Field < Row.size(); ++Field)
      EXPECT_EQ(Row[Field], "") << Rows[0][Field];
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
  // A pipeline has no account: the figure's estimate, a lower bound.
  EXPECT_EQ(SummaryLine(Summary, "Core clock:"),
            "Core clock:     at least " +
                Fixed(Currents[2] * 1000 / 6 / 1000, 3) +
                " GHz, the median figure's estimate, if 6 instructions retire "
                "per core cycle (--per-cycle), over the passes' ticks, "
                "counting time off a CPU (vexmor-log --run tells the time on "
                "one)");
  EXPECT_EQ(SummaryLine(Summary, "Run ended:"),
            "Run ended:      failed: vexmor failed: EZeroDivide, \"Floating "
            "point division by zero.\"");
  EXPECT_EQ(SummaryLine(Summary, "Files:"), "Files:          the CSV: " + Csv);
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
  ASSERT_EQ(Run.ExitCode, log::RunFailed) << Run.Stderr;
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
                     "at byte 0: found \"h\"\n"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Input);
    const ChildResult Run = RunChild(
        {"/bin/sh", "-c", std::string(Case.Input) + " | " + Quoted(Log)});
    EXPECT_EQ(Run.ExitCode, 2);
    EXPECT_EQ(Run.Stderr, Case.Message);
    EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), "Passes:         0");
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

const std::string Start = BannerBytes + "Correction: 0\r\n";

std::string StatusLine(const std::string &Current, const std::string &Average) {
  return "Current: " + Current + " Inst_takt: " + Average + "cycl 6   \r";
}

/// A stream of Count passes whose current figures are 1 to Count, in an
/// order that is not sorted.
std::string ShuffledPasses(int Count) {
  std::string Stream = Start;
  for (int I = 0; I < Count; ++I) {
    const int Figure = (I * 7919) % Count + 1; // 7919 is prime: a permutation
    Stream += StatusLine(std::to_string(Figure), "2");
  }
  return Stream;
}

/// vexmor-log run by a shell: Redirections apply to it, Input is fed from a
/// file.
ChildResult RecordStream(const TemporaryFolder &Folder,
                         const std::string &Input, const std::string &Options,
                         const std::string &Redirections = "") {
  const std::string Saved = Folder.Path + "/input";
  std::ofstream(Saved, std::ios::binary) << Input;
  return RunChild({"/bin/sh", "-c",
                   Quoted(Log) + " " + Options + " < " + Quoted(Saved) + " " +
                       Redirections});
}

bool IsKind(const std::string &Path, mode_t Kind) {
  struct stat Info {};
  return lstat(Path.c_str(), &Info) == 0 && (Info.st_mode & S_IFMT) == Kind;
}

TEST(VexmorLogEndToEndTest, VexmorsWriteFailureEndsTheRunAsItsOwn) {
  // A write of vexmor's fails (a full disk): the block is lost, so the
  // stream stops inside a status line and the report follows.
  for (const char *WritesLeft : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("writes that go through: ") + WritesLeft);
    std::string Pipeline =
        std::string("VEXMOR_WRITES_LEFT=") + WritesLeft +
        " LD_PRELOAD=" + Quoted(VEXMOR_FAILING_WRITE_PRELOAD) + " " +
        Quoted(Seam);
    for (int Pass = 0; Pass < 20; ++Pass)
      Pipeline += " 200000000";
    const ChildResult Run =
        RunChild({"/bin/sh", "-c",
                  Pipeline + " 2>&1 | " + Quoted(Log) + " --tsc-mhz 1000"});
    EXPECT_EQ(Run.ExitCode, log::RunFailed) << Run.Stderr;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
              "Run ended:      failed: vexmor failed: EInOutError, \"I/O error "
              "28.\"");
    EXPECT_EQ(SummaryLine(Run.Stdout, "Left out:")
                  .rfind("Left out:       the last line, cut short (", 0),
              0u)
        << Run.Stdout;
  }
}

TEST(VexmorLogEndToEndTest, WhateverEndsTheRunTheSummaryAndChartAreWritten) {
  const struct {
    const char *Name;
    std::string Input;
    std::string Redirections;
    int ExitCode;
    const char *Passes;
    const char *Ended;
    const char *Message; ///< a part of what standard error says
  } Cases[] = {
      {"the end of the input", Start + StatusLine("3", "3"), "", 0,
       "Passes:         1", "Run ended:      the end of its output", ""},
      {"input gone bad after good passes",
       Start + StatusLine("3", "3") + StatusLine("4", "3.5") + "garbage\r", "",
       log::NotVexmors, "Passes:         2",
       "Run ended:      failed: input that is not vexmor's output (see the "
       "message)",
       "vexmor-log: not vexmor's output: a line that is neither a status line "
       "nor a report at byte 112 (after pass 2): found \"g\""},
      {"the CSV's disk full in the middle of the run", ShuffledPasses(40),
       // A file of at most 1024 bytes; the shell's own signal for it off.
       "", log::LogFailed, "Passes:         40",
       "Run ended:      failed: vexmor-log's failure (see the message)",
       ": File too large"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TemporaryFolder Folder("vexmor-log");
    const std::string Csv = Folder.Path + "/run.csv";
    const std::string Svg = Folder.Path + "/run.svg";
    const bool Full = Case.ExitCode == log::LogFailed;
    const std::string Options = "--tsc-mhz 1000 --csv " + Quoted(Csv) +
                                (Full ? "" : " --svg " + Quoted(Svg));
    const ChildResult Run =
        Full
            ? RunChild({"/bin/sh", "-c",
                        "trap '' XFSZ; ulimit -f 2; exec " + Quoted(Log) + " " +
                            Options + " <<'EOF'\n" + Case.Input + "\nEOF\n"})
            : RecordStream(Folder, Case.Input, Options);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Stderr;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), Case.Passes) << Run.Stdout;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"), Case.Ended);
    EXPECT_NE(Run.Stderr.find(Case.Message), std::string::npos) << Run.Stderr;
    // Each failure is said once, though the file failed again at the end.
    if (*Case.Message) {
      EXPECT_EQ(
          Run.Stderr.find(Case.Message, Run.Stderr.find(Case.Message) + 1),
          std::string::npos)
          << Run.Stderr;
    }
    if (!Full) {
      EXPECT_NE(ReadWholeFile(Svg).find("</svg>"), std::string::npos);
    }
    // Whole rows only, however far the CSV got.
    const std::string Rows = ReadWholeFile(Csv);
    ASSERT_FALSE(Rows.empty());
    EXPECT_EQ(Rows.back(), '\n');
    for (const auto &Row : CsvRows(Rows))
      EXPECT_EQ(Row.size(), CsvRows(std::string(log::CsvHeader))[0].size());
  }
}

TEST(VexmorLogEndToEndTest, ARunThatMeasuresNothingFailsAndPublishesNoFigure) {
  // A bounded run is what the package's timer runs: one that measured no
  // pass must not look like a success, nor publish a figure of 0.
  const TemporaryFolder Folder("vexmor-log");
  const std::string Banner = Folder.Path + "/banner";
  std::ofstream(Banner, std::ios::binary) << Start;
  // The seam's output is held until its failure, the pass of 0 ticks.
  const struct {
    const char *Name;
    std::string Command; ///< the shell's, before vexmor-log
    int ExitCode;
    const char *Message; ///< what standard error says, if anything
  } Cases[] = {
      {"no input", ": |", log::NotVexmors, "the input is empty"},
      {"vexmor's start only", "cat " + Quoted(Banner) + " |", log::NoPass,
       "vexmor-log: the run measured no pass (none came): there is no "
       "figure to publish\n"},
      {"a pass of a negative figure only", Quoted(Seam) + " -5 0 2>&1 |",
       log::NoPass, "(none of a positive finite figure)"},
      {"two passes", Quoted(Seam) + " 123456789 200000000 0 |", log::Recorded,
       ""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Textfile = Folder.Path + "/vexmor.prom";
    const ChildResult Run = RunChild(
        {"/bin/sh", "-c",
         Case.Command + " " + Quoted(Log) +
             " --tsc-mhz 1000 --passes 2 --textfile " + Quoted(Textfile)});
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Stderr;
    EXPECT_NE(Run.Stderr.find(Case.Message), std::string::npos) << Run.Stderr;
    const std::string Metrics = ReadWholeFile(Textfile);
    const bool Measured = Case.ExitCode == log::Recorded;
    EXPECT_NE(Metrics.find(Measured
                               ? "\nvexmor_run_success{run=\"vexmor\"} 1\n"
                               : "\nvexmor_run_success{run=\"vexmor\"} 0\n"),
              std::string::npos)
        << Metrics;
    EXPECT_EQ(Metrics.find("\nvexmor_run_instructions_per_tick{") !=
                  std::string::npos,
              Measured)
        << Metrics;
  }
}

TEST(VexmorLogEndToEndTest, AFileThatFailsAgainAtTheEndIsSaidOnce) {
  // Rewritten as the run goes, the metrics file fails (a file size limit
  // of 0 stands for a full disk), ends the run, and fails again at its
  // end: one failure, one line.
  const TemporaryFolder Folder("vexmor-log");
  const ChildResult Run = RunChild(
      {"/bin/sh", "-c",
       "trap '' XFSZ; ulimit -f 0; " + Quoted(Seam) + " 200000000 0 2>&1 | " +
           Quoted(Log) + " --tsc-mhz 1000 --textfile " +
           Quoted(Folder.Path + "/vexmor.prom")});
  EXPECT_EQ(Run.ExitCode, log::LogFailed);
  EXPECT_EQ(Run.Stderr, "vexmor-log: cannot write " + Folder.Path +
                            "/vexmor.prom: File too large\n");
}

TEST(VexmorLogEndToEndTest, PlantedFilesChangeNothingAndDevicesStayDevices) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Svg = Folder.Path + "/run.svg";
  const std::string Victim = Folder.Path + "/victim";
  std::ofstream(Victim) << "keep me";
  // The names a temporary file of the chart's once had: a link to another
  // user's file, and a FIFO no one reads.
  ASSERT_EQ(symlink(Victim.c_str(), (Svg + ".part").c_str()), 0);
  ASSERT_EQ(mkfifo((Folder.Path + "/run.csv.part").c_str(), 0600), 0);
  const ChildResult Run =
      RecordStream(Folder, Start + StatusLine("3", "3"),
                   "--tsc-mhz 1000 --svg " + Quoted(Svg) + " --csv " +
                       Quoted(Folder.Path + "/run.csv"));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(ReadWholeFile(Victim), "keep me");
  EXPECT_TRUE(IsKind(Svg + ".part", S_IFLNK));
  EXPECT_TRUE(IsKind(Folder.Path + "/run.csv.part", S_IFIFO));
  EXPECT_TRUE(IsKind(Svg, S_IFREG));

  // A device is written where it is, never replaced.
  const ChildResult Full = RecordStream(Folder, Start + StatusLine("3", "3"),
                                        "--tsc-mhz 1000 --svg /dev/full");
  EXPECT_EQ(Full.ExitCode, log::LogFailed);
  EXPECT_NE(Full.Stderr.find("No space left on device"), std::string::npos)
      << Full.Stderr;
  EXPECT_EQ(SummaryLine(Full.Stdout, "Passes:"), "Passes:         1");
  EXPECT_TRUE(IsKind("/dev/full", S_IFCHR));

  // /dev/stdout is written through, as open(2) follows it.
  const ChildResult Through = RecordStream(Folder, Start + StatusLine("3", "3"),
                                           "--tsc-mhz 1000 --svg /dev/stdout");
  EXPECT_EQ(Through.ExitCode, 0) << Through.Stderr;
  EXPECT_NE(Through.Stdout.find("</svg>"), std::string::npos);
  EXPECT_TRUE(IsKind("/dev/stdout", S_IFLNK));

  // A FIFO with a reader gets the chart.
  const std::string Fifo = Folder.Path + "/chart.fifo";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const ChildResult Piped =
      RecordStream(Folder, Start + StatusLine("3", "3"),
                   "--tsc-mhz 1000 --svg " + Quoted(Fifo),
                   "& cat " + Quoted(Fifo) + " > " +
                       Quoted(Folder.Path + "/read") + "; wait $!");
  EXPECT_EQ(Piped.ExitCode, 0) << Piped.Stderr;
  EXPECT_TRUE(IsKind(Fifo, S_IFIFO));
  EXPECT_NE(ReadWholeFile(Folder.Path + "/read").find("</svg>"),
            std::string::npos);
}

TEST(VexmorLogEndToEndTest, PathsAreCheckedBeforeTheRun) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string In = Folder.Path + "/run";
  const struct {
    std::string Options;
    int ExitCode;
    const char *Message;
  } Cases[] = {
      {"--csv " + Quoted(In) + " --svg " + Quoted(Folder.Path + "/./run"),
       log::UsageError, "--csv and --svg name the same file"},
      {"--csv - --svg -", log::UsageError, "name the same file"},
      {"--csv ''", log::UsageError, "--csv takes a file name"},
      {"--save " + Quoted(In) + " --save=" + Quoted(In + ".2"), log::UsageError,
       "--save is given twice"},
      {"--svg " + Quoted(Folder.Path + "/missing/run.svg"), log::LogFailed,
       "--svg"},
      {"--svg " + Quoted(Folder.Path), log::LogFailed, "--svg"},
      {"--csv /dev/full", log::LogFailed, "No space left on device"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Options);
    // Input that would take long to record: the check comes first.
    const ChildResult Run = RecordStream(Folder, ShuffledPasses(1000),
                                         "--tsc-mhz 1000 " + Case.Options);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Stderr;
    EXPECT_NE(Run.Stderr.find(Case.Message), std::string::npos) << Run.Stderr;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), "");
  }
}

TEST(VexmorLogEndToEndTest, EveryWriteIsCheckedAndNoFileTakesAStandardOne) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Csv = Folder.Path + "/run.csv";
  const std::string Input = Start + StatusLine("3", "3");
  // Standard output closed, or full: status 1 and the reason.
  for (const char *Redirection : {"1>&-", "> /dev/full"}) {
    SCOPED_TRACE(Redirection);
    const ChildResult Run =
        RecordStream(Folder, Input, "--tsc-mhz 1000", Redirection);
    EXPECT_EQ(Run.ExitCode, log::LogFailed);
    EXPECT_NE(Run.Stderr.find("vexmor-log: cannot write the summary to "
                              "standard output: "),
              std::string::npos)
        << Run.Stderr;
  }
  // A reader gone: the write's error, not the signal.
  ChildOptions Gone;
  Gone.Args = {"/bin/sh", "-c",
               Quoted(Log) + " --tsc-mhz 1000 < " +
                   Quoted(Folder.Path + "/input")};
  Gone.Stdout = OutputTarget::ReaderGone;
  const ChildResult Broken = RunChild(Gone);
  EXPECT_EQ(Broken.Signal, 0);
  EXPECT_EQ(Broken.ExitCode, log::LogFailed);
  EXPECT_NE(Broken.Stderr.find("Broken pipe"), std::string::npos)
      << Broken.Stderr;
  // Standard error closed: the CSV, opened after, does not take it, so an
  // error message cannot land in it.
  const ChildResult Quiet =
      RecordStream(Folder, Input + "garbage\r",
                   "--tsc-mhz 1000 --csv " + Quoted(Csv), "2>&-");
  EXPECT_EQ(Quiet.ExitCode, log::NotVexmors);
  EXPECT_EQ(ReadWholeFile(Csv).find("vexmor-log"), std::string::npos)
      << ReadWholeFile(Csv);
  EXPECT_EQ(CsvRows(ReadWholeFile(Csv)).size(), 2u);
}

TEST(VexmorLogEndToEndTest, TextFromTheInputReachesNoTerminalRaw) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Report = "Exception EInOutError in module vexmor at "
                             "000011D0.\r\nI/O \x1b[2J\nRun ended: forged."
                             "\r\n\r\n";
  const ChildResult Run = RecordStream(
      Folder, Start + StatusLine("3", "3") + Report, "--tsc-mhz 1000");
  EXPECT_EQ(Run.ExitCode, log::RunFailed) << Run.Stderr;
  EXPECT_EQ(Run.Stdout.find('\x1b'), std::string::npos);
  EXPECT_EQ(Run.Stderr.find('\x1b'), std::string::npos);
  EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
            "Run ended:      failed: vexmor failed: EInOutError, \"I/O "
            "\\x1B[2J\\nRun ended: forged.\"");
}

TEST(VexmorLogEndToEndTest, ACtrlCItWasStartedWithIgnoredStaysIgnored) {
  const std::string Line = StatusLine("3", "3");
  ChildOptions Options;
  Options.Args = {Log, "--csv", "-", "--tsc-mhz", "1000"};
  Options.HoldStdin = true;
  Options.IgnoredSignals = {SIGINT};
  Options.Awaiting = "a row after Ctrl+C, then the end at SIGTERM";
  int Step = 0;
  Options.Watch = [&](ChildControl &Child) {
    const std::size_t Rows = CsvRows(Child.Output()).size();
    if (Step == 0) {
      Child.Feed(Start + Line);
      Step = 1;
    } else if (Step == 1 && Rows == 2) {
      Child.SendSignal(SIGINT); // a background job's: not for it
      Child.Feed(Line);
      Step = 2;
    } else if (Step == 2 && Rows == 3) {
      Child.SendSignal(SIGTERM);
      Step = 3;
    }
  };
  const ChildResult Run = RunChild(Options);
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(SummaryLine(Run.Stderr, "Passes:"), "Passes:         2");
}

TEST(VexmorLogEndToEndTest, TheSpreadOfALongRunComesFromEveryPass) {
  // 3000 passes, figures 1 to 3000 in no order: the nearest ranks.
  const TemporaryFolder Folder("vexmor-log");
  const std::string Svg = Folder.Path + "/run.svg";
  const ChildResult Run =
      RecordStream(Folder, ShuffledPasses(3000),
                   "--tsc-mhz 1000 --per-cycle=0.5 --svg " + Quoted(Svg));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(SummaryBlock(Run.Stdout, "Current figure:"),
            "Current figure: instructions per counter tick, as the average\n"
            "                min     1\n"
            "                p5      150\n"
            "                median  1500\n"
            "                p95     2850\n"
            "                max     3000\n");
  EXPECT_EQ(SummaryLine(Run.Stdout, "Core clock:"),
            "Core clock:     at least 3000.000 GHz, the median figure's "
            "estimate, if 0.5 instructions retire per core cycle "
            "(--per-cycle), over the passes' ticks, counting time off a CPU "
            "(vexmor-log --run tells the time on one)");
  EXPECT_NE(ReadWholeFile(Svg).find("</svg>"), std::string::npos);
}

TEST(VexmorLogEndToEndTest, MeasuresTheCountersRateWhenNotGiven) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Csv = Folder.Path + "/run.csv";
  const ChildResult Run = RecordStream(Folder, Start + StatusLine("3", "3"),
                                       "--csv " + Quoted(Csv));
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Rate = SummaryLine(Run.Stdout, "Counter rate:");
  EXPECT_NE(Rate.find("MHz, measured against CLOCK_MONOTONIC_RAW over 0."),
            std::string::npos)
      << Rate;
  // Any counter of an x86 processor this century: 100 MHz to 10 GHz.
  const double Mhz = std::stod(CsvRows(ReadWholeFile(Csv))[1][5]);
  EXPECT_GT(Mhz, 100);
  EXPECT_LT(Mhz, 10000);
  // A saved stream read back takes this machine's rate, and says so.
  EXPECT_NE(Rate.find(", this machine's counter: a stream saved on another "
                      "machine needs that machine's rate (--tsc-mhz)"),
            std::string::npos)
      << Rate;
}

TEST(VexmorLogEndToEndTest, ASavedStreamEndsWithTheCommandThatReadsItBack) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Input =
      Start + StatusLine("3", "3") + StatusLine("4", "3.5");
  const std::string In = Folder.Path + "/input";
  std::ofstream(In, std::ios::binary) << Input;
  const std::string Saved = Folder.Path + "/saved run";
  // From a pipe: the machine's own rate, with no word of saved streams.
  const ChildResult Run = RunChild(
      {"/bin/sh", "-c",
       "cat " + Quoted(In) + " | " + Quoted(Log) + " --save " + Quoted(Saved)});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(ReadWholeFile(Saved), Input);
  const std::string RateLine = SummaryLine(Run.Stdout, "Counter rate:");
  EXPECT_EQ(RateLine.find("this machine's"), std::string::npos) << RateLine;
  const std::string Rate = RateLine.substr(16, RateLine.find(" MHz") - 16);
  const std::string Command = SummaryLine(Run.Stdout, "Read again:");
  // vexmor-log by the path it was run by, the stream named as an argument.
  EXPECT_EQ(Command, "Read again:     " + Log + " --tsc-mhz " + Rate + " '" +
                         Saved + "'")
      << Run.Stdout;
  // On one line, to be pasted, however long.
  EXPECT_EQ(SummaryBlock(Run.Stdout, "Read again:"), Command + "\n");
  EXPECT_GT(Command.size(), 80U);
  // The command works as printed, by a shell that has no vexmor-log on its
  // PATH, at the rate the run measured.
  const ChildResult Again =
      RunChild({"/bin/sh", "-c", "PATH=/usr/bin:/bin; " + Command.substr(16)});
  EXPECT_EQ(Again.ExitCode, 0) << Again.Stderr;
  EXPECT_EQ(SummaryLine(Again.Stdout, "Passes:"), "Passes:         2");
  EXPECT_EQ(SummaryLine(Again.Stdout, "Counter rate:"),
            "Counter rate:   " + Rate + " MHz, as given (--tsc-mhz)");
  EXPECT_EQ(SummaryLine(Again.Stdout, "Read again:"), "");
  // Named alone, it takes the rate its run kept beside it.
  const ChildResult Named = RunChild({Log, Saved});
  EXPECT_EQ(Named.ExitCode, 0) << Named.Stderr;
  EXPECT_EQ(SummaryLine(Named.Stdout, "Counter rate:"),
            "Counter rate:   " + Rate + " MHz, as recorded (" + Saved +
                ".run)");
}

// The saved stream replays to the passes its run recorded, and its chart
// names the machine and the date of the recording, not of the replay.
TEST(VexmorLogEndToEndTest, ASavedRunReplaysToThePassesItRecorded) {
  const TemporaryFolder Folder("vexmor-log");
  const std::string Saved = Folder.Path + "/run.raw";
  const ChildResult Run = RecordSeamRun(
      "--passes 3 --tsc-mhz 1000 --save " + Quoted(Saved),
      {100000000, 200000000, 300000000, 400000000, 500000000, 600000000});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), "Passes:         3");
  // The saved bytes end with the third pass's line.
  const std::string Bytes = ReadWholeFile(Saved);
  std::size_t Lines = 0;
  for (std::size_t At = 0; (At = Bytes.find("Current:", At)) != Bytes.npos;
       ++At)
    ++Lines;
  EXPECT_EQ(Lines, 3U) << Bytes;
  EXPECT_TRUE(Bytes.ends_with("   \r")) << Bytes;
  // Its run beside it, in the shape of doc/runs/*.run.
  std::string Kept = ReadWholeFile(Saved + ".run");
  EXPECT_NE(Kept.find("\nstream: run.raw\n"), std::string::npos) << Kept;
  EXPECT_NE(Kept.find("\ntsc-mhz: 1000\n"), std::string::npos) << Kept;
  EXPECT_NE(Kept.find("\npasses: 3\n"), std::string::npos) << Kept;
  // A recording from elsewhere: its host and date are the chart's.
  const std::string Host = "recorded-on-another-host";
  const std::string Date = "2001-02-03 04:05 UTC";
  for (const char *Field : {"host: ", "date: "}) {
    const std::size_t At = Kept.find(std::string("\n") + Field) + 1;
    Kept.replace(At, Kept.find('\n', At) - At,
                 Field + (Field[0] == 'h' ? Host : Date));
  }
  std::ofstream(Saved + ".run", std::ios::binary | std::ios::trunc) << Kept;
  const std::string Chart = Folder.Path + "/again.svg";
  const ChildResult Again = RunChild({Log, Saved, "--svg", Chart});
  ASSERT_EQ(Again.ExitCode, 0) << Again.Stderr;
  EXPECT_EQ(SummaryLine(Again.Stdout, "Passes:"), "Passes:         3");
  const std::string Svg = ReadWholeFile(Chart);
  EXPECT_NE(Svg.find(Host), std::string::npos);
  EXPECT_NE(Svg.find(Date), std::string::npos);
  // A .run that is not one is said, not taken for nothing.
  std::ofstream(Saved + ".run", std::ios::binary | std::ios::trunc)
      << "host: h\nnot a field\n";
  const ChildResult Broken = RunChild({Log, Saved});
  EXPECT_EQ(Broken.ExitCode, log::LogFailed);
  EXPECT_EQ(Broken.Stderr, "vexmor-log: " + Saved +
                               ".run is not a saved run's: line 2 is not "
                               "\"name: value\"\n");
}

TEST(VexmorLogEndToEndTest, AStreamSavedAsUtf16IsRefusedByName) {
  const TemporaryFolder Folder("vexmor-log");
  // Windows PowerShell 5.1's >: a byte order mark, UTF-16 LE, CR LF.
  std::string Utf16 = "\xFF\xFE";
  for (const char C : Start + StatusLine("3", "3"))
    Utf16 += std::string{C, '\0'};
  const std::string Saved = Folder.Path + "/ps.txt";
  std::ofstream(Saved, std::ios::binary) << Utf16;
  for (const std::vector<std::string> &Arguments :
       {std::vector<std::string>{Log, "--tsc-mhz", "1000", Saved},
        std::vector<std::string>{"/bin/sh", "-c",
                                 Quoted(Log) + " < " + Quoted(Saved)}}) {
    const ChildResult Run = RunChild(Arguments);
    EXPECT_EQ(Run.ExitCode, log::NotVexmors);
    EXPECT_EQ(Run.Stderr,
              "vexmor-log: not vexmor's output: it starts as UTF-16 text does "
              "(with a byte order mark), as Windows PowerShell 5.1's > and "
              "Out-File save text; save vexmor's output with cmd's > (cmd /c "
              "\"vexmor > run.raw\") or record it with --run\n");
  }
}

TEST(VexmorLogEndToEndTest, OptionsAsUsersExpectThem) {
  const struct {
    std::vector<std::string> Arguments;
    int ExitCode;
    const char *Stdout; ///< a part of it
    const char *Stderr; ///< a part of it
  } Cases[] = {
      {{"--help"}, 0, "usage: vexmor | vexmor-log [--csv FILE]", ""},
      {{"-h"}, 0, "usage: vexmor | vexmor-log [--csv FILE]", ""},
      {{"--version"}, 0, "vexmor-log 1.0\n", ""},
      {{"-V"}, 0, "vexmor-log 1.0\n", ""},
      // One line saying what is wrong, one pointing to --help.
      {{"--bogus"},
       log::UsageError,
       "",
       "vexmor-log: unknown option \"--bogus\"\nTry 'vexmor-log --help' "
       "for more information.\n"},
      {{"--save", "s.raw", "--csv", "s.raw.run"},
       log::UsageError,
       "",
       "vexmor-log: --csv names the file --save keeps its run in, "
       "s.raw.run\n"},
      {{"a.raw", "b.raw"},
       log::UsageError,
       "",
       "vexmor-log: reads one saved stream, not both a.raw and b.raw\n"},
      {{"/nonexistent/saved.raw"},
       log::LogFailed,
       "",
       "vexmor-log: cannot read /nonexistent/saved.raw: "},
      {{"--csv"}, log::UsageError, "", "--csv needs FILE"},
      {{"--help=yes"}, log::UsageError, "", "--help takes no value"},
      {{"--per-cycle", "0"},
       log::UsageError,
       "",
       "--per-cycle takes a number from 0.01 to 100, not \"0\""},
      {{"--per-cycle=nan"}, log::UsageError, "", "not \"nan\""},
      {{"--per-cycle", "inf"}, log::UsageError, "", "not \"inf\""},
      {{"--per-cycle", "6x"}, log::UsageError, "", "not \"6x\""},
      {{"--tsc-mhz", "1e999"},
       log::UsageError,
       "",
       "--tsc-mhz takes a number from 1 to 100000, not \"1e999\""},
      {{"--tsc-mhz=-5"}, log::UsageError, "", "not \"-5\""},
      // The first file would never be written.
      {{"--csv", "a.csv", "--csv=b.csv"},
       log::UsageError,
       "",
       "vexmor-log: --csv is given twice (a.csv, b.csv): it writes one file"},
  };
  for (const auto &Case : Cases) {
    std::vector<std::string> Args = {Log};
    Args.insert(Args.end(), Case.Arguments.begin(), Case.Arguments.end());
    SCOPED_TRACE(Args.back());
    const ChildResult Run = RunChild(Args);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Stderr;
    EXPECT_NE(Run.Stdout.find(Case.Stdout), std::string::npos) << Run.Stdout;
    EXPECT_NE(Run.Stderr.find(Case.Stderr), std::string::npos) << Run.Stderr;
    // A usage error is two lines, never the usage's own.
    if (Case.ExitCode == log::UsageError) {
      EXPECT_EQ(std::count(Run.Stderr.begin(), Run.Stderr.end(), '\n'), 2)
          << Run.Stderr;
    }
  }
}

} // namespace
} // namespace vexmor::test
