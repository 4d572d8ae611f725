//===- tests/log/textfile_output_test.cpp - The run for Prometheus --------===//
//
// The metrics' text as Prometheus reads it: every family with its HELP and
// TYPE, the numbers exact (ticks past 64 bits, figures that are not
// finite), the cpu label on every sample when pinned, the accounts' counters
// only with accounts; and the file rewritten at most every interval.
//
//===----------------------------------------------------------------------===//

#include "log/log_system.h"
#include "log/log_test_helpers.h"
#include "log/textfile_output.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace vexmor::log {
namespace {

/// The sample lines of Text (no comment), in order.
std::vector<std::string> Samples(const std::string &Text) {
  std::istringstream Lines(Text);
  std::vector<std::string> Out;
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("#", 0) != 0)
      Out.push_back(Line);
  return Out;
}

PassRow Row(double Current, double Average, RunTicks EndTicks) {
  PassRow Out;
  Out.Current.Value = Current;
  Out.Average.Value = Average;
  Out.EndTicks = EndTicks;
  Out.CounterMhz = 2600;
  Out.CoreMhz = 3250;
  return Out;
}

TEST(TextfileOutputTest, APipelinesRunHasTheRunsMetricsOnly) {
  RunMetrics Metrics;
  Metrics.Add(Row(8, 8, 75'000'000), 1000.5);
  // Ticks past 64 bits stay exact; a figure past a double's range is +Inf.
  Metrics.Add(Row(INFINITY, NAN, (RunTicks{1} << 70) + 3), 1001.25);
  EXPECT_EQ(Samples(MetricsText(Metrics, "1.0")),
            (std::vector<std::string>{
                "vexmor_passes_total 2",
                "vexmor_instructions_total 1200000000",
                "vexmor_tsc_ticks_total 1180591620717411303427",
                "vexmor_instructions_per_tick +Inf",
                "vexmor_run_instructions_per_tick NaN",
                "vexmor_tsc_frequency_hertz 2600000000",
                "vexmor_core_frequency_estimated_hertz 3250000000",
                "vexmor_last_pass_timestamp_seconds 1001.25",
                "vexmor_build_info{version=\"1.0\"} 1",
            }));
}

TEST(TextfileOutputTest, EveryFamilyHasItsHelpAndTypeAndEveryLineItsEnd) {
  RunMetrics Metrics;
  PassRow Accounted = Row(7.5, 7.5, 80'000'000);
  Accounted.Account.emplace();
  Accounted.Account->Core.emplace();
  Metrics.Add(Accounted, 1);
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
  EXPECT_EQ(Families, 14U); // the run's 9, the accounts' 3, the counters' 2
}

TEST(TextfileOutputTest, APinnedRunLabelsEverySampleWithItsCpu) {
  RunMetrics Metrics;
  PassRow Accounted = Row(8, 8, 75'000'000);
  Accounted.Account.emplace();
  Accounted.Account->PinnedCpu = 3;
  Accounted.Account->OnCpu = 0.02;
  Accounted.Account->Waiting = 0.01;
  Accounted.Account->Other = -0.001; // a counter never goes down
  Accounted.Account->Voluntary = 1;
  Accounted.Account->Involuntary = 4;
  Accounted.Account->Migrations = 2;
  Metrics.Add(Accounted, 1);
  Metrics.Add(Accounted, 2);
  const std::vector<std::string> Lines = Samples(MetricsText(Metrics, "1.0"));
  for (const std::string &Line : Lines)
    EXPECT_NE(Line.find("{cpu=\"3\""), std::string::npos) << Line;
  for (const char *Expected : {
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"on_cpu\"} 0.04",
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"waiting\"} 0.02",
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"stolen\"} 0",
           "vexmor_pass_seconds_total{cpu=\"3\",part=\"other\"} 0",
           "vexmor_context_switches_total{cpu=\"3\",kind=\"voluntary\"} 2",
           "vexmor_context_switches_total{cpu=\"3\",kind=\"involuntary\"} 8",
           "vexmor_migrations_total{cpu=\"3\"} 4",
       })
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), Expected), Lines.end())
        << Expected;
  // No counters opened: none of their families.
  for (const std::string &Line : Lines)
    EXPECT_EQ(Line.find("vexmor_core_"), Line.find("vexmor_core_frequency"));
}

TEST(TextfileOutputTest, IsRewrittenAtMostEveryIntervalAndAtTheEnd) {
  static std::int64_t Now = 0;
  Now = 1'000'000'000;
  const test::TableGuard Restored;
  System().ClockGettime = [](clockid_t, timespec *Out) {
    Out->tv_sec = Now / 1'000'000'000;
    Out->tv_nsec = Now % 1'000'000'000;
    return 0;
  };
  const test::TemporaryFolder Folder("vexmor-textfile");
  const std::string Path = Folder.Path + "/vexmor.prom";
  OutputTarget Target;
  ASSERT_TRUE(CheckTarget("--textfile", Path, Target).IsOk());
  TextfileOutput Output(Target, 15, "1.0");
  const auto PassesInFile = [&Path] {
    const std::vector<std::string> Lines = Samples(test::ReadWholeFile(Path));
    return Lines.empty() ? std::string("none") : Lines.front();
  };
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
  ASSERT_TRUE(Output.Pass(Row(8, 8, 1)).IsOk());
  ASSERT_TRUE(Output.End(RunEnd{}).IsOk());
  EXPECT_EQ(PassesInFile(), "vexmor_passes_total 6");
}

} // namespace
} // namespace vexmor::log
