//===- tests/log/textfile_output_test.cpp - The run for Prometheus --------===//
//
// The metrics' text as Prometheus reads it: every family with its HELP and
// TYPE, the numbers exact (ticks past 64 bits), no figure from a run that
// failed or measured nothing, counters that leave out a pass of no
// positive finite figure, a cpu label that means the same for every pass
// it counts, the accounts' counters only with accounts; and the file
// rewritten at most every interval as an unbounded run goes, once at the
// end of a bounded one, readable by another user.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/textfile_output.h"
#include "log/system/posix/system_calls.h"
#include "meter/nop_kernel.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace vexmor::log {
namespace {

/// The sample lines of Text (no comment), in order, as written.
std::vector<std::string> RawSamples(const std::string &Text) {
  std::istringstream Lines(Text);
  std::vector<std::string> Out;
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("#", 0) != 0)
      Out.push_back(Line);
  return Out;
}

/// RawSamples with the run label of the default run taken out where it is
/// the first label, as every sample carries it (checked apart).
std::vector<std::string> Samples(const std::string &Text) {
  std::vector<std::string> Out = RawSamples(Text);
  for (std::string &Line : Out)
    for (const std::string Label : {"{run=\"vexmor\"}", "{run=\"vexmor\","}) {
      const std::size_t At = Line.find(Label);
      if (At != std::string::npos && At == Line.find('{')) {
        Line.replace(At, Label.size(), Label.back() == ',' ? "{" : "");
        break;
      }
    }
  return Out;
}

/// The names of Text's samples, labels and value cut off.
std::vector<std::string> SampleNames(const std::string &Text) {
  std::vector<std::string> Names;
  for (const std::string &Line : Samples(Text))
    Names.push_back(Line.substr(0, Line.find_first_of("{ ")));
  return Names;
}

bool Has(const std::vector<std::string> &Lines, const std::string &Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

PassRow Row(double Current, double Average, std::int64_t Ticks) {
  PassRow Out;
  Out.Current.Value = Current;
  Out.Average.Value = Average;
  Out.Ticks = Ticks;
  Out.CounterMhz = 2600;
  Out.CoreMhz = 3250;
  return Out;
}

/// A row with an account pinned to Cpu (-1: several).
PassRow Pinned(int Cpu) {
  PassRow Out = Row(8, 8, 75'000'000);
  Out.Account.emplace();
  Out.Account->PinnedCpu = Cpu;
  return Out;
}

/// The figures, written only for a run that succeeded.
const std::vector<std::string> FigureNames = {
    "vexmor_instructions_per_tick",
    "vexmor_run_instructions_per_tick",
    "vexmor_tsc_frequency_hertz",
    "vexmor_core_frequency_estimated_hertz",
    "vexmor_pass_instructions_per_tick",
    "vexmor_pass_instructions_per_tick_sum",
    "vexmor_pass_instructions_per_tick_count"};

TEST(TextfileOutputTest, EverySampleCarriesTheRunLabelOfItsFile) {
  // Two files of one folder must never hold the same series: the
  // collector would drop one file's samples without a word.
  const struct {
    const char *File, *Label;
  } Names[] = {{"vexmor.prom", "vexmor"},
               {"live run.prom", "live run"},
               {"a\"b\\c\x1b.prom", "a_b_c_"},
               {"\xc3\xbc.prom", "__"},
               {"x.prom.prom", "x.prom"}};
  for (const auto &Name : Names)
    EXPECT_EQ(RunLabelOf(Name.File), Name.Label) << Name.File;
  RunMetrics Metrics;
  Metrics.Run = "live run";
  Metrics.Add(Pinned(3), 1000.5);
  Metrics.Spread = FigureSpread{8, 8, 8, 8, 8};
  Metrics.EndTime = 1002;
  const std::vector<std::string> Lines = RawSamples(MetricsText(Metrics, "1"));
  ASSERT_FALSE(Lines.empty());
  for (const std::string &Line : Lines)
    EXPECT_EQ(Line.substr(Line.find('{'), 23), "{run=\"live run\",cpu=\"3\"")
        << Line;
}

TEST(TextfileOutputTest, AWholeRunHasItsTimesCountsFiguresAndSpread) {
  RunMetrics Metrics;
  Metrics.StartTime = 1000;
  Metrics.Add(Row(8, 8, 75'000'000), 1000.5);
  // Ticks past 64 bits stay exact.
  Metrics.Add(Row(4, 5.5, (std::int64_t{1} << 62) + 3), 1001.25);
  Metrics.Spread = FigureSpread{4, 4, 4, 8, 8};
  Metrics.EndTime = 1002;
  EXPECT_EQ(Samples(MetricsText(Metrics, "1.0")),
            (std::vector<std::string>{
                "vexmor_run_start_timestamp_seconds 1000",
                "vexmor_run_end_timestamp_seconds 1002",
                "vexmor_run_success 1",
                "vexmor_passes_total 2",
                "vexmor_passes_left_out_total 0",
                "vexmor_instructions_total 1200000000",
                "vexmor_tsc_ticks_total 4611686018502387907",
                "vexmor_last_pass_timestamp_seconds 1001.25",
                "vexmor_instructions_per_tick 4",
                "vexmor_run_instructions_per_tick 5.5",
                "vexmor_tsc_frequency_hertz 2600000000",
                "vexmor_core_frequency_estimated_hertz 3250000000",
                "vexmor_pass_instructions_per_tick{quantile=\"0.05\"} 4",
                "vexmor_pass_instructions_per_tick{quantile=\"0.5\"} 4",
                "vexmor_pass_instructions_per_tick{quantile=\"0.95\"} 8",
                "vexmor_pass_instructions_per_tick_sum 12",
                "vexmor_pass_instructions_per_tick_count 2",
                "vexmor_build_info{version=\"1.0\"} 1",
            }));
}

TEST(TextfileOutputTest, ARunThatFailedOrMeasuredNothingWritesNoFigure) {
  const struct {
    const char *Case;
    std::vector<double> Figures; ///< the passes' current figures
    bool Whole;
    const char *Passes, *LeftOut;
  } Cases[] = {
      {"no pass", {}, true, "0", "0"},
      {"only passes of no positive finite figure",
       {0, -3.5, NAN, INFINITY},
       true,
       "0",
       "4"},
      {"passes, but the run did not end as asked", {8, 7}, false, "2", "0"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Case);
    RunMetrics Metrics;
    for (const double Figure : Case.Figures)
      Metrics.Add(Row(Figure, 8, 75'000'000), 1);
    Metrics.Whole = Case.Whole;
    Metrics.Spread = FigureSpread{7, 7, 7, 8, 8};
    const std::string Text = MetricsText(Metrics, "1.0");
    const std::vector<std::string> Lines = Samples(Text);
    for (const std::string &Name : SampleNames(Text))
      EXPECT_TRUE(std::find(FigureNames.begin(), FigureNames.end(), Name) ==
                  FigureNames.end())
          << Name;
    EXPECT_TRUE(Has(Lines, "vexmor_run_success 0"));
    EXPECT_TRUE(Has(Lines, std::string("vexmor_passes_total ") + Case.Passes));
    EXPECT_TRUE(Has(Lines, std::string("vexmor_passes_left_out_total ") +
                               Case.LeftOut));
  }
}

TEST(TextfileOutputTest, APassOfNoPositiveFiniteFigureNeverMovesTheCounters) {
  RunMetrics Metrics;
  Metrics.Add(Row(8, 8, 75'000'000), 1);
  // vexmor's correction above a pass's ticks: a negative figure and count.
  Metrics.Add(Row(-3.5, 8, -171'466'870), 2);
  Metrics.Add(Row(NAN, 8, 0), 3);
  Metrics.Add(Row(8, 7.9, 75'000'000), 4);
  Metrics.Spread = FigureSpread{-3.5, -3.5, 8, 8, 8};
  const std::vector<std::string> Lines = Samples(MetricsText(Metrics, "1.0"));
  for (const char *Expected :
       {"vexmor_passes_total 2", "vexmor_passes_left_out_total 2",
        "vexmor_instructions_total 1200000000",
        "vexmor_tsc_ticks_total 150000000", "vexmor_run_success 1",
        "vexmor_last_pass_timestamp_seconds 4",
        "vexmor_pass_instructions_per_tick{quantile=\"0.5\"} 8",
        "vexmor_pass_instructions_per_tick_sum 16"})
    EXPECT_TRUE(Has(Lines, Expected)) << Expected;
  for (const std::string &Line : Lines) // no negative figure in a series
    EXPECT_EQ(Line.find(" -"), std::string::npos) << Line;
}

TEST(TextfileOutputTest, EveryFamilyHasItsHelpAndTypeAndEveryLineItsEnd) {
  RunMetrics Metrics;
  PassRow Accounted = Row(7.5, 7.5, 80'000'000);
  Accounted.Account.emplace();
  Accounted.Account->Core.emplace();
  Metrics.Add(Accounted, 1);
  Metrics.Spread = FigureSpread{7.5, 7.5, 7.5, 7.5, 7.5};
  Metrics.EndTime = 2;
  const std::string Text = MetricsText(Metrics, "1.0");
  ASSERT_FALSE(Text.empty());
  EXPECT_EQ(Text.back(), '\n');
  std::istringstream Lines(Text);
  std::string Line, Family;
  std::size_t Families = 0;
  while (std::getline(Lines, Line)) {
    SCOPED_TRACE(Line);
    if (Line.rfind("# HELP ", 0) == 0) {
      Family = Line.substr(7, Line.find(' ', 7) - 7);
      ++Families;
      ASSERT_TRUE(std::getline(Lines, Line));
      const std::string Type = Line.substr(Line.rfind(' ') + 1);
      EXPECT_EQ(Line, "# TYPE " + Family + " " + Type);
      // Counters end in _total; nothing is node_exporter's own.
      EXPECT_EQ(Type == "counter",
                Family.size() > 6 &&
                    Family.compare(Family.size() - 6, 6, "_total") == 0);
      EXPECT_EQ(Family.rfind("vexmor_", 0), 0U);
    } else {
      // A sample of the family just named, a name, a value, no timestamp.
      EXPECT_EQ(Line.rfind(Family, 0), 0U);
      EXPECT_EQ(std::count(Line.begin(), Line.end(), ' '), 1);
    }
  }
  // The run's 13 (its times and success, 4 counters, the last pass's time,
  // 4 figures and the spread), the accounts' 3, the core counters' 2, the
  // build's.
  EXPECT_EQ(Families, 19U);
  // The kernel's count as a person writes it, not as a float's text.
  EXPECT_NE(
      Text.find("# HELP vexmor_instructions_total Instructions of "
                "vexmor's kernel retired in the passes measured, " +
                std::to_string(static_cast<long long>(KernelInstructions)) +
                " a pass.\n"),
      std::string::npos);
}

// A metric added without a word in the manual: every family the metrics
// can hold is named there in bold (.B or .BR), as the others are.
TEST(TextfileOutputTest, TheManualNamesEveryFamily) {
  std::istringstream Manual(test::ReadWholeFile(VEXMOR_LOG_MANUAL));
  std::set<std::string> Bold;
  for (std::string Line; std::getline(Manual, Line);) {
    std::istringstream Words(Line);
    std::string Macro, Word;
    if (Words >> Macro >> Word && (Macro == ".B" || Macro == ".BR"))
      Bold.insert(Word.substr(0, Word.find(',')));
  }
  ASSERT_FALSE(Bold.empty()) << VEXMOR_LOG_MANUAL;
  for (const MetricFamily &Family : MetricFamilies())
    EXPECT_TRUE(Bold.count(std::string(Family.Name)))
        << Family.Name << " is not in " << VEXMOR_LOG_MANUAL;
}

TEST(TextfileOutputTest, TheCpuLabelIsThePinningOfEveryPassItCounts) {
  const struct {
    const char *Case;
    std::vector<int> Pinnings; ///< each accounted pass's, in turn
    const char *Label;         ///< on every sample
  } Cases[] = {
      {"pinned to one CPU throughout", {3, 3, 3}, "{cpu=\"3\""},
      {"moved to another CPU", {0, 0, 1}, ""},
      {"moved back", {0, 1, 0}, ""},
      {"unpinned, then pinned", {-1, 2}, ""},
      {"never pinned", {-1, -1}, ""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Case);
    RunMetrics Metrics;
    Metrics.Add(Row(8, 8, 75'000'000), 0); // the first pass: no account
    for (const int Cpu : Case.Pinnings)
      Metrics.Add(Pinned(Cpu), 1);
    for (const std::string &Line : Samples(MetricsText(Metrics, "1.0"))) {
      if (*Case.Label)
        EXPECT_NE(Line.find(Case.Label), std::string::npos) << Line;
      else
        EXPECT_EQ(Line.find("cpu="), std::string::npos) << Line;
    }
  }
}

TEST(TextfileOutputTest, TheAccountsCountersNeverGoDown) {
  RunMetrics Metrics;
  PassRow Accounted = Pinned(3);
  Accounted.Account->OnCpu = 0.02;
  Accounted.Account->Waiting = 0.01;
  Accounted.Account->Other = -0.001; // a counter never goes down
  Accounted.Account->Voluntary = 1;
  Accounted.Account->Involuntary = 4;
  Accounted.Account->Migrations = 2;
  Metrics.Add(Accounted, 1);
  Metrics.Add(Accounted, 2);
  const std::vector<std::string> Lines = Samples(MetricsText(Metrics, "1.0"));
  for (const char *Expected : {
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"on_cpu\"} 0.04",
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"waiting\"} 0.02",
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"stolen\"} 0",
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"other\"} 0",
           "vexmor_context_switches_total{cpu=\"3\",kind=\"voluntary\"} 2",
           "vexmor_context_switches_total{cpu=\"3\",kind=\"involuntary\"} 8",
           "vexmor_migrations_total{cpu=\"3\"} 4",
       })
    EXPECT_TRUE(Has(Lines, Expected)) << Expected;
  // No counters opened: none of their families.
  for (const std::string &Line : Lines)
    EXPECT_EQ(Line.find("vexmor_core_"), Line.find("vexmor_core_frequency"));
}

TEST(TextfileOutputTest, TheCoreClockSaysWhichEstimateItIs) {
  // The figure's estimate over all the pass's ticks, always, named a lower
  // bound; with an account, beside it, the clock over the time on a CPU:
  // 600,000,000 instructions at PerCycle a cycle over 0.04 s.
  const struct {
    double PerCycle;
    bool Accounted;
    const char *OnCpu; ///< the sample, or none
  } Cases[] = {{6, false, nullptr},
               {6, true, "vexmor_core_frequency_on_cpu_hertz 2500000000"},
               {4, true, "vexmor_core_frequency_on_cpu_hertz 3750000000"}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.PerCycle);
    SCOPED_TRACE(Case.Accounted);
    RunMetrics Metrics;
    Metrics.PerCycle = Case.PerCycle;
    PassRow First = Row(8, 8, 75'000'000);
    if (Case.Accounted) {
      First.Account.emplace();
      First.Account->OnCpu = 0.04;
      First.Account->Waiting = 0.2;
    }
    Metrics.Add(First, 1);
    Metrics.Add(Row(8, 8, 75'000'000), 2); // the last account's stays
    const std::string Text = MetricsText(Metrics, "1.0");
    const std::vector<std::string> Lines = Samples(Text);
    EXPECT_TRUE(Has(Lines, "vexmor_core_frequency_estimated_hertz 3250000000"))
        << Text;
    std::size_t OnCpu = 0;
    for (const std::string &Line : Lines)
      OnCpu += Line.starts_with("vexmor_core_frequency_on_cpu_hertz") ? 1U : 0U;
    EXPECT_EQ(OnCpu, Case.OnCpu ? 1U : 0U) << Text;
    if (Case.OnCpu) {
      EXPECT_TRUE(Has(Lines, Case.OnCpu)) << Text;
    }
    const std::size_t Help =
        Text.find("# HELP vexmor_core_frequency_estimated_hertz");
    EXPECT_NE(
        Text.substr(Help, Text.find('\n', Help) - Help).find("a lower bound"),
        std::string::npos)
        << Text;
  }
}

TEST(TextfileOutputTest, APartTheSystemDoesNotTellIsNoSample) {
  // As Windows tells it: no wait, steal or migration, switches only where
  // counted and never told apart.
  const struct {
    const char *Case;
    bool Switches;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"switches counted",
       true,
       {"vexmor_pass_seconds_total{cpu=\"3\",part=\"on_cpu\"} 0.04",
        "vexmor_pass_seconds_total{cpu=\"3\",part=\"other\"} 0.02",
        "vexmor_context_switches_total{cpu=\"3\",kind=\"all\"} 10"}},
      {"no switches counted",
       false,
       {"vexmor_pass_seconds_total{cpu=\"3\",part=\"on_cpu\"} 0.04",
        "vexmor_pass_seconds_total{cpu=\"3\",part=\"other\"} 0.02"}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Case);
    PassRow Accounted = Pinned(3);
    Accounted.Account->OnCpu = 0.02;
    Accounted.Account->Other = 0.01;
    Accounted.Account->Voluntary = 5;
    Accounted.Account->Passes = 2;
    Accounted.Account->Told = {.Waiting = false,
                               .Stolen = false,
                               .Migrations = false,
                               .Switches = Case.Switches,
                               .Forced = false};
    RunMetrics Metrics;
    Metrics.Add(Accounted, 1);
    Metrics.Add(Accounted, 2);
    std::vector<std::string> Told;
    for (const std::string &Line : Samples(MetricsText(Metrics, "1.0")))
      if (Line.starts_with("vexmor_pass_seconds_total") ||
          Line.starts_with("vexmor_context_switches_total") ||
          Line.starts_with("vexmor_migrations_total"))
        Told.push_back(Line);
    EXPECT_EQ(Told, Case.Expected);
  }
}

/// The test's clock, in nanoseconds, for both the pace and the times.
std::int64_t Now = 0;

class TextfileWritingTest : public testing::Test {
protected:
  void SetUp() override {
    Now = 1'000'000'000;
    WallStep = 0;
    // The wall clock stands where the monotonic one does, but for a step.
    System().ClockGettime = [](clockid_t Which, timespec *Out) {
      const std::int64_t At = Now + (Which == CLOCK_REALTIME ? WallStep : 0);
      Out->tv_sec = At / 1'000'000'000;
      Out->tv_nsec = At % 1'000'000'000;
      return 0;
    };
    ASSERT_FALSE(Folder.Path.empty());
    ASSERT_TRUE(CheckTarget("--textfile", Path, Target).IsOk());
  }

  /// The first sample of the file, or "none".
  std::string PassesInFile() const {
    const std::vector<std::string> Lines = Samples(test::ReadWholeFile(Path));
    const auto Passes = std::find_if(Lines.begin(), Lines.end(), [](auto &L) {
      return L.rfind("vexmor_passes_total", 0) == 0;
    });
    return Passes == Lines.end() ? std::string("none") : *Passes;
  }

  const test::TableGuard Restored;
  const test::TemporaryFolder Folder{"vexmor-textfile"};
  const std::string Path = Folder.Path + "/vexmor.prom";
  OutputTarget Target;
  static inline std::int64_t WallStep = 0; ///< nanoseconds
};

TEST_F(TextfileWritingTest, AnUnboundedRunIsRewrittenAtMostEveryInterval) {
  TextfileOutput Output(Target, {15, true, "1.0"});
  ASSERT_TRUE(Output.Flush().IsOk());
  EXPECT_EQ(PassesInFile(), "none"); // no pass yet: nothing to say
  const struct {
    std::int64_t After; ///< seconds since the last step
    const char *InFile; ///< after the pass and the flush
  } Steps[] = {
      {0, "vexmor_passes_total 1"},  {10, "vexmor_passes_total 1"},
      {4, "vexmor_passes_total 1"},  {1, "vexmor_passes_total 4"},
      {20, "vexmor_passes_total 5"},
  };
  for (const auto &Step : Steps) {
    SCOPED_TRACE(Step.InFile);
    Now += Step.After * 1'000'000'000;
    ASSERT_TRUE(Output.Pass(Row(8, 8, 1)).IsOk());
    ASSERT_TRUE(Output.Flush().IsOk());
    EXPECT_EQ(PassesInFile(), Step.InFile);
  }
  EXPECT_EQ(test::ReadWholeFile(Path).find("vexmor_run_end"),
            std::string::npos);
  ASSERT_TRUE(Output.Pass(Row(8, 8, 1)).IsOk());
  RunEnd Ended;
  Ended.Whole = true;
  ASSERT_TRUE(Output.End(Ended).IsOk());
  EXPECT_EQ(PassesInFile(), "vexmor_passes_total 6");
  const std::vector<std::string> Lines = Samples(test::ReadWholeFile(Path));
  EXPECT_TRUE(Has(Lines, "vexmor_run_start_timestamp_seconds 1"));
  EXPECT_TRUE(Has(Lines, "vexmor_run_end_timestamp_seconds 36"));
  EXPECT_TRUE(Has(Lines, "vexmor_run_success 1"));
}

TEST_F(TextfileWritingTest, AStepOfTheWallClockNeverChangesTheRunsLength) {
  // 3 s by the monotonic clock, the wall clock set back an hour meanwhile
  // (or on an hour): the end is the wall clock's now, the start 3 s before.
  for (const std::int64_t Step : {-3600, 3600}) {
    SCOPED_TRACE(Step);
    Now = 1'000'000'000;
    WallStep = 0;
    TextfileOutput Output(Target, {15, false, "1.0"});
    Now += 3'000'000'000;
    WallStep = Step * 1'000'000'000;
    ASSERT_TRUE(Output.Pass(Row(8, 8, 1)).IsOk());
    RunEnd Ended;
    Ended.Whole = true;
    ASSERT_TRUE(Output.End(Ended).IsOk());
    const std::vector<std::string> Lines = Samples(test::ReadWholeFile(Path));
    const std::string End = std::to_string(4 + Step);
    EXPECT_TRUE(Has(Lines, "vexmor_run_start_timestamp_seconds " +
                               std::to_string(1 + Step)));
    EXPECT_TRUE(Has(Lines, "vexmor_run_end_timestamp_seconds " + End));
  }
}

TEST_F(TextfileWritingTest, ABoundedRunIsWrittenOnceAtItsEndReadableByAll) {
  // A file of mode 0600 (a root's umask 077) stands there already.
  std::ofstream(Path) << "vexmor_passes_total 9\n";
  ASSERT_EQ(chmod(Path.c_str(), 0600), 0);
  TextfileOutput Output(Target, {15, false, "1.0"});
  for (int Pass = 0; Pass < 5; ++Pass) {
    Now += 20'000'000'000;
    ASSERT_TRUE(Output.Pass(Row(8, 8, 1)).IsOk());
    ASSERT_TRUE(Output.Flush().IsOk());
    EXPECT_EQ(PassesInFile(), "vexmor_passes_total 9");
  }
  RunEnd CutShort; // not Whole: a stop before the limit
  ASSERT_TRUE(Output.End(CutShort).IsOk());
  EXPECT_EQ(PassesInFile(), "vexmor_passes_total 5");
  EXPECT_TRUE(Has(Samples(test::ReadWholeFile(Path)), "vexmor_run_success 0"));
  struct stat Info {};
  ASSERT_EQ(stat(Path.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0644U);
}

} // namespace
} // namespace vexmor::log
