//===- tests/log/prometheus_end_to_end_test.cpp - Prometheus reads a run --===//
//
// vexmor-log --textfile as a monitoring system reads it: a real run of
// vexmor, its metrics file served by node_exporter's textfile collector and
// scraped every second by Prometheus, both started here on ports of their
// own on 127.0.0.1. What Prometheus's API answers must be what the run's
// summary and CSV say: the figure, the counters at every scrape, and the
// rate of instructions over the rate of ticks.
//
//===----------------------------------------------------------------------===//

#include "meter/nop_kernel.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/machine_probes.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

namespace vexmor::test {
namespace {

/// A sample as Prometheus's API writes it: its time and its value, both as
/// text ("1765590000.123", "42").
struct Sample {
  std::string Time, Value;
};

/// A series of a query's answer: its labels' JSON text and its samples (one
/// for an instant vector, those of the range for a range vector).
struct Series {
  std::string Labels;
  std::vector<Sample> Samples;
};

void SkipSpaces(const std::string &Json, std::size_t &At) {
  while (At < Json.size() && std::isspace(static_cast<unsigned char>(Json[At])))
    ++At;
}

bool Take(const std::string &Json, std::size_t &At, char Expected) {
  SkipSpaces(Json, At);
  if (At >= Json.size() || Json[At] != Expected)
    return false;
  ++At;
  return true;
}

/// One `[<time>,"<value>"]` at At; nullopt when something else is there.
std::optional<Sample> ReadSample(const std::string &Json, std::size_t &At) {
  if (!Take(Json, At, '['))
    return std::nullopt;
  SkipSpaces(Json, At);
  const std::size_t TimeEnd = Json.find_first_of(", \t\r\n", At);
  if (TimeEnd == std::string::npos)
    return std::nullopt;
  Sample Read{Json.substr(At, TimeEnd - At), ""};
  At = TimeEnd;
  if (!Take(Json, At, ',') || !Take(Json, At, '"'))
    return std::nullopt;
  const std::size_t ValueEnd = Json.find('"', At);
  if (ValueEnd == std::string::npos)
    return std::nullopt;
  Read.Value = Json.substr(At, ValueEnd - At);
  At = ValueEnd + 1;
  if (!Take(Json, At, ']'))
    return std::nullopt;
  return Read;
}

/// The samples after a series' "value" (one) or "values" (a list).
std::optional<std::vector<Sample>> ReadSamples(const std::string &Json,
                                               std::size_t &At) {
  SkipSpaces(Json, At);
  const bool List = Json.compare(At, 8, "\"values\"") == 0;
  if (!List && Json.compare(At, 7, "\"value\"") != 0)
    return std::nullopt;
  At += List ? 8 : 7;
  if (!Take(Json, At, ':') || (List && !Take(Json, At, '[')))
    return std::nullopt;
  std::vector<Sample> Samples;
  do {
    std::optional<Sample> Read = ReadSample(Json, At);
    if (!Read)
      return std::nullopt;
    Samples.push_back(std::move(*Read));
  } while (List && Take(Json, At, ','));
  if (List && !Take(Json, At, ']'))
    return std::nullopt;
  return Samples;
}

/// The series of a successful answer of /api/v1/query, in the layout
/// Prometheus writes ({"metric":{labels},"value":[...]} or "values":[...]);
/// nullopt for anything else.
std::optional<std::vector<Series>> ReadSeries(const std::string &Json) {
  if (Json.find("\"status\":\"success\"") == std::string::npos)
    return std::nullopt;
  std::vector<Series> Result;
  const std::string Metric = "{\"metric\":{";
  for (std::size_t At = Json.find(Metric); At != std::string::npos;
       At = Json.find(Metric, At)) {
    const std::size_t LabelsStart = At + Metric.size() - 1;
    const std::size_t LabelsEnd = Json.find('}', LabelsStart);
    At = LabelsEnd + 1;
    if (LabelsEnd == std::string::npos || !Take(Json, At, ','))
      return std::nullopt;
    std::optional<std::vector<Sample>> Samples = ReadSamples(Json, At);
    if (!Samples)
      return std::nullopt;
    Result.push_back({Json.substr(LabelsStart, LabelsEnd + 1 - LabelsStart),
                      std::move(*Samples)});
  }
  return Result;
}

/// A number as Prometheus writes it (Go's shortest text, exact for a
/// double); NaN when it is none.
double Number(const std::string &Text) {
  double Value = std::numeric_limits<double>::quiet_NaN();
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size()
             ? Value
             : std::numeric_limits<double>::quiet_NaN();
}

/// Prometheus's HTTP API at 127.0.0.1:Port.
class PrometheusApi {
public:
  explicit PrometheusApi(std::uint16_t ApiPort) : Port(ApiPort) {}

  /// The series Expression gives at Time (Prometheus's now when empty);
  /// nullopt when the answer is no success, kept in Answer.
  std::optional<std::vector<Series>> Query(const std::string &Expression,
                                           const std::string &Time = "") {
    std::string Target = "/api/v1/query?query=" + UrlEncoded(Expression);
    if (!Time.empty())
      Target += "&time=" + UrlEncoded(Time);
    const HttpAnswer Got = HttpGet(Port, Target);
    Answer =
        Expression + " -> HTTP " + std::to_string(Got.Status) + ": " + Got.Body;
    return Got.Status == 200 ? ReadSeries(Got.Body) : std::nullopt;
  }

  /// The one series Expression gives at Time; empty when there is not
  /// exactly one.
  Series One(const std::string &Expression, const std::string &Time = "") {
    const std::optional<std::vector<Series>> Found = Query(Expression, Time);
    return Found && Found->size() == 1 ? Found->front() : Series{};
  }

  /// The value of the one sample of the one series Expression gives at
  /// Time; NaN when it gives anything else.
  double Value(const std::string &Expression, const std::string &Time) {
    const Series Found = One(Expression, Time);
    return Found.Samples.size() == 1 ? Number(Found.Samples.front().Value)
                                     : std::numeric_limits<double>::quiet_NaN();
  }

  std::string Answer; ///< the last answer, for a failure's message

private:
  std::uint16_t Port;
};

std::string LoopbackAddress(std::uint16_t Port) {
  return "127.0.0.1:" + std::to_string(Port);
}

/// Folder/textfile, made.
std::string TextfileFolder(const std::string &Folder) {
  std::string Path = Folder + "/textfile";
  std::filesystem::create_directory(Path);
  return Path;
}

/// Prometheus's configuration in Folder: the exporter at ExporterPort
/// scraped every second.
std::string WriteConfig(const std::string &Folder, std::uint16_t ExporterPort) {
  std::string Path = Folder + "/prometheus.yml";
  std::ofstream(Path) << "global:\n"
                         "  scrape_interval: 1s\n"
                         "  scrape_timeout: 1s\n"
                         "  evaluation_interval: 1s\n"
                         "scrape_configs:\n"
                         "  - job_name: vexmor\n"
                         "    static_configs:\n"
                         "      - targets: ['"
                      << LoopbackAddress(ExporterPort) << "']\n";
  return Path;
}

/// node_exporter serving only the .prom files of Textfiles (its textfile
/// collector alone), and Prometheus scraping it every second into
/// Folder/data, each on a port of its own on 127.0.0.1 while this lives.
class Monitoring {
public:
  explicit Monitoring(const std::string &Folder)
      : Textfiles(TextfileFolder(Folder)), Ports(FreeLoopbackPorts(2)),
        Api(Ports.at(1)),
        Exporter({VEXMOR_NODE_EXPORTER, "--collector.disable-defaults",
                  "--collector.textfile",
                  "--collector.textfile.directory=" + Textfiles,
                  "--web.listen-address=" + LoopbackAddress(Ports.at(0))},
                 Folder + "/node_exporter.log"),
        Prometheus({VEXMOR_PROMETHEUS,
                    "--config.file=" + WriteConfig(Folder, Ports.at(0)),
                    "--storage.tsdb.path=" + Folder + "/data",
                    "--web.listen-address=" + LoopbackAddress(Ports.at(1))},
                   Folder + "/prometheus.log") {}

  /// Waits until Prometheus is ready and has scraped the exporter; empty
  /// when it has, else what went wrong, with the servers' logs.
  std::string WaitForFirstScrape() {
    const bool Scraped = WaitUntil(
        [this] {
          return !Exporter.Running() || !Prometheus.Running() ||
                 (HttpGet(Ports[1], "/-/ready").Status == 200 &&
                  Api.Value("up", "") == 1);
        },
        std::chrono::seconds(60)); // a start on a busy machine, and more
    if (Scraped && Exporter.Running() && Prometheus.Running())
      return "";
    return "no first scrape (" + Api.Answer + ")\nnode_exporter's log:\n" +
           Exporter.Log() + "\nprometheus's log:\n" + Prometheus.Log();
  }

  const std::string Textfiles;
  const std::vector<std::uint16_t> Ports; ///< the exporter's, Prometheus's
  PrometheusApi Api;

private:
  BackgroundServer Exporter, Prometheus;
};

/// The text after Label on the summary's line that starts with it.
std::string SummaryField(const std::string &Summary, const std::string &Label) {
  std::istringstream Lines(Summary);
  std::string Line;
  while (std::getline(Lines, Line))
    if (Line.rfind(Label, 0) == 0 && Line.size() > Label.size())
      return Line.substr(Line.find_first_not_of(' ', Label.size()));
  return "";
}

/// The ticks of the first N passes, for N from 0, from the CSV's ticks
/// column; empty when a row has none.
std::vector<std::int64_t> CsvTicksSoFar(const std::string &Csv) {
  std::istringstream Lines(Csv);
  std::string Header, Row, Field;
  std::getline(Lines, Header);
  std::istringstream Names(Header);
  std::size_t Column = 0;
  while (std::getline(Names, Field, ',') && Field != "ticks")
    ++Column;
  if (Field != "ticks")
    return {};
  std::vector<std::int64_t> Sums = {0};
  while (std::getline(Lines, Row)) {
    std::istringstream Fields(Row);
    for (std::size_t I = 0; I <= Column; ++I)
      std::getline(Fields, Field, ',');
    std::int64_t Ticks = 0;
    const auto [End, Error] =
        std::from_chars(Field.data(), Field.data() + Field.size(), Ticks);
    if (Error != std::errc() || End != Field.data() + Field.size())
      return {};
    Sums.push_back(Sums.back() + Ticks);
  }
  return Sums;
}

/// How far a number may be from the summary's figure and still be it. The
/// summary shows vexmor's average rounded to 15 significant digits: off by
/// up to half a unit of the 15th digit. The counters are whole numbers,
/// exact in a double; their quotient, and the summary's text read, are
/// each rounded once to a double (half an ulp each). vexmor works out the
/// average in the x87's 64-bit mantissa, 2^-64 off at most: nothing here.
double FigureTolerance(double Figure) {
  const double FifteenthDigit =
      std::pow(10.0, std::floor(std::log10(Figure)) - 14);
  return FifteenthDigit / 2 + Figure * std::numeric_limits<double>::epsilon();
}

/// The rate of each counter is its rise over the window times the same
/// factor (its samples and the other's share their times): the quotient of
/// the rates and that of the rises differ by a few roundings of a double.
constexpr double RateTolerance = 4 * std::numeric_limits<double>::epsilon();

/// The first CPU this process may run on, for vexmor to be pinned to.
int FirstAllowedCpu() {
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof Set, &Set) == 0)
    for (std::size_t Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
      if (CPU_ISSET(Cpu, &Set))
        return static_cast<int>(Cpu);
  return 0;
}

/// A real run takes a pseudo-terminal, as vexmor-log --run starts vexmor on
/// one.
class PrometheusEndToEndTest : public testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingPseudoTerminals()); }
};

/// Each scrape of the run's counters, zipped by time: the passes, and the
/// instructions and ticks the CSV's rows give them. Whole numbers are
/// written whole by the API (Go's 'f' format), so the texts are compared.
void ExpectEveryScrapeIsTheRecordedPasses(
    PrometheusApi &Api, const std::string &Time,
    const std::vector<std::int64_t> &TicksSoFar) {
  const Series Passes = Api.One("vexmor_passes_total[1h]", Time);
  const Series Instructions = Api.One("vexmor_instructions_total[1h]", Time);
  const Series Ticks = Api.One("vexmor_tsc_ticks_total[1h]", Time);
  ASSERT_FALSE(Passes.Samples.empty()) << Api.Answer;
  ASSERT_EQ(Instructions.Samples.size(), Passes.Samples.size());
  ASSERT_EQ(Ticks.Samples.size(), Passes.Samples.size());
  for (std::size_t I = 0; I < Passes.Samples.size(); ++I) {
    const std::string &At = Passes.Samples[I].Time;
    SCOPED_TRACE("the scrape at " + At);
    ASSERT_EQ(Instructions.Samples[I].Time, At);
    ASSERT_EQ(Ticks.Samples[I].Time, At);
    const std::string &Count = Passes.Samples[I].Value;
    std::size_t Recorded = 0;
    std::from_chars(Count.data(), Count.data() + Count.size(), Recorded);
    ASSERT_TRUE(Recorded >= 1 && Recorded < TicksSoFar.size()) << Count;
    EXPECT_EQ(Instructions.Samples[I].Value,
              std::to_string(static_cast<std::int64_t>(KernelInstructions) *
                             static_cast<std::int64_t>(Recorded)));
    EXPECT_EQ(Ticks.Samples[I].Value, std::to_string(TicksSoFar[Recorded]));
  }
}

TEST_F(PrometheusEndToEndTest, PrometheusReadsTheRunAsItsSummaryTellsIt) {
  const TemporaryFolder Folder("vexmor-prometheus");
  ASSERT_FALSE(Folder.Path.empty());
  Monitoring Servers(Folder.Path);
  const std::string NotScraped = Servers.WaitForFirstScrape();
  ASSERT_TRUE(NotScraped.empty()) << NotScraped;

  // 15 seconds of vexmor pinned to one CPU, the file rewritten every second.
  const std::string Cpu = std::to_string(FirstAllowedCpu());
  const std::string Csv = Folder.Path + "/run.csv";
  ChildOptions Options;
  Options.Args = {VEXMOR_LOG_BINARY,
                  "--seconds",
                  "15",
                  "--textfile",
                  Servers.Textfiles + "/vexmor.prom",
                  "--textfile-interval",
                  "1",
                  "--csv",
                  Csv,
                  "--run",
                  "taskset",
                  "-c",
                  Cpu,
                  VEXMOR_BINARY};
  Options.Environment = {{"LC_ALL", "C"}}; // a full stop in the figures
  Options.Deadline = std::chrono::seconds(60);
  Options.Awaiting = "a run of 15 seconds";
  const ChildResult Run = RunChild(Options);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Passes = SummaryField(Run.Stdout, "Passes:");
  const double Average = Number(SummaryField(Run.Stdout, "Last average:"));
  ASSERT_FALSE(std::isnan(Average)) << Run.Stdout;
  const std::vector<std::int64_t> TicksSoFar =
      CsvTicksSoFar(ReadWholeFile(Csv));
  ASSERT_EQ(std::to_string(TicksSoFar.size() - 1), Passes) << Run.Stdout;

  // The moment Prometheus first scraped the last file: its 10 seconds
  // before hold the run's last scrapes.
  std::vector<Sample> Scrapes;
  const bool Scraped = WaitUntil(
      [&] {
        Scrapes = Servers.Api.One("vexmor_passes_total[1h]").Samples;
        return !Scrapes.empty() && Scrapes.back().Value == Passes;
      },
      std::chrono::seconds(30)); // a second's scrape on a busy machine
  ASSERT_TRUE(Scraped) << Servers.Api.Answer;
  const std::string Last =
      std::find_if(Scrapes.begin(), Scrapes.end(), [&](const Sample &Scrape) {
        return Scrape.Value == Passes;
      })->Time;

  const Series Figure =
      Servers.Api.One("vexmor_run_instructions_per_tick", Last);
  ASSERT_EQ(Figure.Samples.size(), 1U) << Servers.Api.Answer;
  EXPECT_NEAR(Number(Figure.Samples[0].Value), Average,
              FigureTolerance(Average));
  EXPECT_NE(Figure.Labels.find("\"cpu\":\"" + Cpu + "\""), std::string::npos)
      << Figure.Labels;
  EXPECT_NEAR(Servers.Api.Value(
                  "vexmor_instructions_total / vexmor_tsc_ticks_total", Last),
              Average, FigureTolerance(Average))
      << Servers.Api.Answer;
  // No scrape found the file half written, or not in the format.
  EXPECT_EQ(
      Servers.Api.Value("max_over_time(node_textfile_scrape_error[1h])", Last),
      0)
      << Servers.Api.Answer;
  ExpectEveryScrapeIsTheRecordedPasses(Servers.Api, Last, TicksSoFar);

  // The rates over the last 10 seconds: the instructions over the ticks of
  // the passes between the window's first and last scrapes.
  const Series Rise = Servers.Api.One("vexmor_instructions_total[10s]", Last);
  const Series TicksRise = Servers.Api.One("vexmor_tsc_ticks_total[10s]", Last);
  ASSERT_GE(Rise.Samples.size(), 2U) << Servers.Api.Answer;
  ASSERT_EQ(TicksRise.Samples.size(), Rise.Samples.size());
  const double Window =
      (Number(Rise.Samples.back().Value) - Number(Rise.Samples[0].Value)) /
      (Number(TicksRise.Samples.back().Value) -
       Number(TicksRise.Samples[0].Value));
  ASSERT_GT(Window, 0) << "no pass in the window";
  // How far the last 10 s stood from the run's average: a figure of the
  // machine, said in the test's report, not a bound.
  RecordProperty("rate_10s_over_run_average", std::to_string(Window / Average));
  EXPECT_NEAR(Servers.Api.Value("rate(vexmor_instructions_total[10s]) / "
                                "rate(vexmor_tsc_ticks_total[10s])",
                                Last),
              Window, Window * RateTolerance)
      << Servers.Api.Answer;
}

} // namespace
} // namespace vexmor::test
