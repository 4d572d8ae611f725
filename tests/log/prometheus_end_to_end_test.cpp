//===- tests/log/prometheus_end_to_end_test.cpp - Prometheus reads runs ---===//
//
// vexmor-log --textfile as a monitoring system reads it: real runs of
// vexmor, their metrics file served by node_exporter's textfile collector
// and scraped every second by Prometheus, with the rules the package ships,
// both started here on ports of their own on 127.0.0.1. What Prometheus's
// API answers must be what the runs' summary and CSV say; a failed run
// must alert and publish no figure; every query of the shipped Grafana
// dashboard must find the runs; a reboot that serves an old file again
// raises no alert. And a reader of the file sees only whole files, the old
// one or the run's last.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "meter/nop_kernel.h"
#include "support/child_process.h"
#include "support/json_value.h"
#include "support/loopback_server.h"
#include "support/machine_probes.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexmor::test {
namespace {

/// A sample as Prometheus's API writes it: its time and its value, both as
/// text ("1765590000.123", "42").
struct Sample {
  std::string Time, Value;
};

/// A series of a query's answer: its labels and its samples (one for an
/// instant vector, those of the range for a range vector).
struct Series {
  std::map<std::string, std::string> Labels;
  std::vector<Sample> Samples;
};

/// A time as text that reads back as the same double.
std::string TimeText(double Seconds) {
  char Text[64];
  const auto [End, Error] = std::to_chars(Text, Text + sizeof Text, Seconds);
  return Error == std::errc() ? std::string(Text, End) : "";
}

/// One `[<time>,"<value>"]`; nullopt for anything else.
std::optional<Sample> ReadSample(const JsonValue &Pair) {
  if (Pair.Items.size() != 2 || Pair.Items[0].Type != JsonValue::Kind::Number ||
      Pair.Items[1].Type != JsonValue::Kind::String)
    return std::nullopt;
  return Sample{TimeText(Pair.Items[0].Number), Pair.Items[1].Text};
}

/// A result's {"metric":{labels},"value":[...]} or "values":[[...],...].
std::optional<Series> ReadOneSeries(const JsonValue &Result) {
  const JsonValue *Metric = Result.Find("metric");
  const JsonValue *One = Result.Find("value");
  const JsonValue *Many = Result.Find("values");
  if (!Metric || (!One && !Many))
    return std::nullopt;
  Series Read;
  for (const auto &[Name, Label] : Metric->Members)
    Read.Labels[Name] = Label.Text;
  std::vector<const JsonValue *> Pairs;
  if (One)
    Pairs.push_back(One);
  else
    for (const JsonValue &Pair : Many->Items)
      Pairs.push_back(&Pair);
  for (const JsonValue *Pair : Pairs) {
    std::optional<Sample> Got = ReadSample(*Pair);
    if (!Got)
      return std::nullopt;
    Read.Samples.push_back(std::move(*Got));
  }
  return Read;
}

/// The series of a successful answer of /api/v1/query or query_range (a
/// vector or a matrix); nullopt for anything else.
std::optional<std::vector<Series>> ReadSeries(const std::string &Json) {
  const std::optional<JsonValue> Answer = ParseJson(Json);
  const JsonValue *Status = Answer ? Answer->Find("status") : nullptr;
  const JsonValue *Data = Answer ? Answer->Find("data") : nullptr;
  const JsonValue *Results = Data ? Data->Find("result") : nullptr;
  if (!Status || Status->Text != "success" || !Results ||
      Results->Type != JsonValue::Kind::Array)
    return std::nullopt;
  std::vector<Series> Read;
  for (const JsonValue &Result : Results->Items) {
    std::optional<Series> One = ReadOneSeries(Result);
    if (!One)
      return std::nullopt;
    Read.push_back(std::move(*One));
  }
  return Read;
}

/// A number as Prometheus writes it (Go's shortest text, exact for a
/// double); NaN for anything else, +Inf among them.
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
    return Ask(Expression, Target);
  }

  /// The series Expression gives at each second from Start to End.
  std::optional<std::vector<Series>> QueryRange(const std::string &Expression,
                                                const std::string &Start,
                                                const std::string &End) {
    return Ask(Expression,
               "/api/v1/query_range?query=" + UrlEncoded(Expression) +
                   "&start=" + UrlEncoded(Start) + "&end=" + UrlEncoded(End) +
                   "&step=1");
  }

  /// The one series Expression gives at Time; empty when there is not
  /// exactly one.
  Series One(const std::string &Expression, const std::string &Time = "") {
    const std::optional<std::vector<Series>> Found = Query(Expression, Time);
    return Found && Found->size() == 1 ? Found->front() : Series{};
  }

  /// The value of the one sample of the one series Expression gives at
  /// Time; NaN when it gives anything else.
  double Value(const std::string &Expression, const std::string &Time = "") {
    const Series Found = One(Expression, Time);
    return Found.Samples.size() == 1 ? Number(Found.Samples.front().Value)
                                     : std::numeric_limits<double>::quiet_NaN();
  }

  std::string Answer; ///< the last answer, for a failure's message

private:
  std::optional<std::vector<Series>> Ask(const std::string &Expression,
                                         const std::string &Target) {
    const HttpAnswer Got = HttpGet(Port, Target);
    Answer =
        Expression + " -> HTTP " + std::to_string(Got.Status) + ": " + Got.Body;
    return Got.Status == 200 ? ReadSeries(Got.Body) : std::nullopt;
  }

  std::uint16_t Port;
};

std::string LoopbackAddress(std::uint16_t Port) {
  return "127.0.0.1:" + std::to_string(Port);
}

/// Now as Unix time, as Prometheus's API takes it.
std::string Now() {
  const auto Since = std::chrono::system_clock::now().time_since_epoch();
  return TimeText(std::chrono::duration<double>(Since).count());
}

/// Folder/textfile, made.
std::string TextfileFolder(const std::string &Folder) {
  std::string Path = Folder + "/textfile";
  std::filesystem::create_directory(Path);
  return Path;
}

/// The rules the package ships, in Folder, with each alert's `for:` cut to
/// a second: here runs follow each other within seconds, not every 15
/// minutes. Everything else, the first day's wait among it, is as shipped.
std::string WriteRules(const std::string &Folder) {
  const std::string Shipped = ReadWholeFile(VEXMOR_PROMETHEUS_RULES);
  const std::regex For("(\n *for: )[0-9a-z]+");
  std::string Path = Folder + "/vexmor.rules.yml";
  std::ofstream(Path) << std::regex_replace(Shipped, For, "$011s");
  return Path;
}

/// Prometheus's configuration in Folder: the exporter at ExporterPort
/// scraped every second, and the rules evaluated every second.
std::string WriteConfig(const std::string &Folder, std::uint16_t ExporterPort) {
  std::string Path = Folder + "/prometheus.yml";
  std::ofstream(Path) << "global:\n"
                         "  scrape_interval: 1s\n"
                         "  scrape_timeout: 1s\n"
                         "  evaluation_interval: 1s\n"
                         "rule_files:\n"
                         "  - '"
                      << WriteRules(Folder)
                      << "'\n"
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
        Api(Ports.at(1)), ExporterLog(Folder + "/node_exporter.log"),
        Exporter(std::in_place, ExporterArgs(), ExporterLog),
        Prometheus({VEXMOR_PROMETHEUS,
                    "--config.file=" + WriteConfig(Folder, Ports.at(0)),
                    "--storage.tsdb.path=" + Folder + "/data",
                    "--web.listen-address=" + LoopbackAddress(Ports.at(1))},
                   Folder + "/prometheus.log") {}

  /// Waits until Prometheus is ready, has its rules and has scraped the
  /// exporter; empty when it has, else what went wrong, with the logs.
  std::string WaitForFirstScrape() {
    const bool Scraped = WaitUntil(
        [this] {
          return !Exporter->Running() || !Prometheus.Running() ||
                 (HttpGet(Ports[1], "/-/ready").Status == 200 &&
                  Api.Value("up") == 1 &&
                  HttpGet(Ports[1], "/api/v1/rules").Body.find("VexmorRuns") !=
                      std::string::npos);
        },
        std::chrono::seconds(60)); // a start on a busy machine, and more
    if (Scraped && Exporter->Running() && Prometheus.Running())
      return "";
    return "no first scrape (" + Api.Answer + ")\n" + Logs();
  }

  /// Waits until Expression gives one sample, of value Value; empty when
  /// it did, else the last answer and the logs.
  std::string WaitFor(const std::string &Expression, const std::string &Value) {
    const bool Seen = WaitUntil(
        [&] {
          const Series Found = Api.One(Expression);
          return Found.Samples.size() == 1 && Found.Samples[0].Value == Value;
        },
        std::chrono::seconds(30)); // a second's scrape on a busy machine
    return Seen ? "" : "never " + Value + ": " + Api.Answer + "\n" + Logs();
  }

  /// node_exporter stopped, as on a machine going down, until Prometheus
  /// has failed to scrape it; then started again on its port, as at boot,
  /// until Prometheus has scraped it again. Empty when all went so.
  std::string RestartExporter() {
    Exporter.reset();
    std::string Failed = WaitFor("up", "0");
    if (!Failed.empty())
      return "the stopped exporter still scraped: " + Failed;
    Exporter.emplace(ExporterArgs(), ExporterLog);
    Failed = WaitFor("up", "1");
    return Failed.empty() ? "" : "the exporter is not back: " + Failed;
  }

  /// Waits until Prometheus has evaluated the alerting rules after Time
  /// (Unix time), as its own metrics say; empty when it has.
  std::string WaitForAlertsEvaluatedAfter(double Time) {
    const bool Evaluated = WaitUntil(
        [&] { return LastAlertsEvaluation() > Time; },
        std::chrono::seconds(30)); // a second's evaluation on a busy machine
    return Evaluated ? "" : "no evaluation of the alerts\n" + Logs();
  }

  std::string Instance() const { return LoopbackAddress(Ports.at(0)); }

  const std::string Textfiles;
  const std::vector<std::uint16_t> Ports; ///< the exporter's, Prometheus's
  PrometheusApi Api;

private:
  std::vector<std::string> ExporterArgs() const {
    return {VEXMOR_NODE_EXPORTER, "--collector.disable-defaults",
            "--collector.textfile",
            "--collector.textfile.directory=" + Textfiles,
            "--web.listen-address=" + LoopbackAddress(Ports.at(0))};
  }

  /// prometheus_rule_group_last_evaluation_timestamp_seconds of the group
  /// vexmor.alerts on Prometheus's /metrics; 0 when not found.
  double LastAlertsEvaluation() {
    const std::string Metrics = HttpGet(Ports[1], "/metrics").Body;
    static const std::regex Line(
        "\nprometheus_rule_group_last_evaluation_timestamp_seconds"
        "\\{rule_group=\"[^\"]*;vexmor\\.alerts\"\\} ([^\n]+)");
    std::smatch Found;
    if (!std::regex_search(Metrics, Found, Line))
      return 0;
    const double Time = Number(Found[1].str());
    return std::isnan(Time) ? 0 : Time;
  }

  std::string Logs() const {
    return "node_exporter's log:\n" + ReadWholeFile(ExporterLog) +
           "\nprometheus's log:\n" + Prometheus.Log();
  }

  const std::string ExporterLog;
  std::optional<BackgroundServer> Exporter;
  BackgroundServer Prometheus;
};

/// The text after Label in the summary's field that starts with it.
std::string SummaryField(const std::string &Summary, const std::string &Label) {
  const std::string Line = SummaryLine(Summary, Label);
  const std::size_t Value = Line.find_first_not_of(' ', Label.size());
  return Value == std::string::npos ? "" : Line.substr(Value);
}

/// The ticks of the CSV's passes, summed from its ticks column; nullopt
/// when a row has none.
std::optional<std::int64_t> CsvTicks(const std::string &Csv) {
  std::int64_t Sum = 0;
  for (const auto &Row : CsvTable(Csv)) {
    const auto Field = Row.find("ticks");
    if (Field == Row.end())
      return std::nullopt;
    const std::string &Text = Field->second;
    std::int64_t Ticks = 0;
    const auto [End, Error] =
        std::from_chars(Text.data(), Text.data() + Text.size(), Ticks);
    if (Error != std::errc() || End != Text.data() + Text.size())
      return std::nullopt;
    Sum += Ticks;
  }
  return Sum;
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

/// The first CPU this process may run on, for vexmor to be pinned to.
int FirstAllowedCpu() {
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof Set, &Set) == 0)
    for (std::size_t Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
      if (CPU_ISSET(Cpu, &Set))
        return static_cast<int>(Cpu);
  return 0;
}

/// vexmor-log --seconds Seconds --textfile Textfile, then Arguments: what
/// it wrote and how it ended.
ChildResult RunLogToTextfile(const std::string &Textfile,
                             const std::string &Seconds,
                             std::vector<std::string> Arguments) {
  ChildOptions Options;
  Options.Args = {VEXMOR_LOG_BINARY, "--seconds", Seconds, "--textfile",
                  Textfile};
  Options.Args.insert(Options.Args.end(), Arguments.begin(), Arguments.end());
  Options.Environment = {{"LC_ALL", "C"}}; // a full stop in the figures
  Options.Deadline = std::chrono::seconds(60);
  Options.Awaiting = "a run of " + Seconds + " seconds";
  return RunChild(Options);
}

/// A real run takes a pseudo-terminal, as vexmor-log --run starts vexmor on
/// one.
class PrometheusEndToEndTest : public testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingPseudoTerminals()); }
};

/// A good run of vexmor pinned to Cpu, as its summary and CSV tell it.
struct GoodRun {
  std::string Passes;
  double Average = 0;
  std::int64_t Ticks = 0;
};

/// 4 seconds of vexmor pinned to Cpu, its metrics in Servers' textfile
/// folder; waits until Prometheus has scraped them. Fails the test (and
/// gives Passes empty) when the run or the scrape does not come.
GoodRun RunPinnedVexmor(Monitoring &Servers, const std::string &Folder,
                        const std::string &Cpu) {
  const std::string Csv = Folder + "/run.csv";
  std::filesystem::remove(Csv);
  const ChildResult Run = RunLogToTextfile(
      Servers.Textfiles + "/vexmor.prom", "4",
      {"--csv", Csv, "--run", "taskset", "-c", Cpu, VEXMOR_BINARY});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  GoodRun Good{SummaryField(Run.Stdout, "Passes:"),
               Number(SummaryField(Run.Stdout, "Last average:")),
               CsvTicks(ReadWholeFile(Csv)).value_or(0)};
  const std::string Scraped = Servers.WaitFor(
      "vexmor_passes_total and vexmor_run_success == 1", Good.Passes);
  EXPECT_TRUE(Scraped.empty()) << Scraped;
  EXPECT_FALSE(std::isnan(Good.Average)) << Run.Stdout;
  if (!Scraped.empty() || std::isnan(Good.Average))
    Good.Passes.clear();
  return Good;
}

/// The first run as Prometheus holds it at Time: the summary's figure, on
/// the series of the CPU it was pinned to; and at every scrape the final
/// counts, which the CSV's rows add up to, since a bounded run replaces its
/// file once, when it ends.
void ExpectTheRunAsItsSummaryTellsIt(PrometheusApi &Api, const GoodRun &Run,
                                     const std::string &Cpu,
                                     const std::string &Time) {
  const Series Figure = Api.One("vexmor_run_instructions_per_tick", Time);
  ASSERT_EQ(Figure.Samples.size(), 1U) << Api.Answer;
  EXPECT_NEAR(Number(Figure.Samples[0].Value), Run.Average,
              FigureTolerance(Run.Average));
  EXPECT_EQ(Figure.Labels.count("cpu") ? Figure.Labels.at("cpu") : "", Cpu);
  EXPECT_NEAR(
      Api.Value("vexmor_instructions_total / vexmor_tsc_ticks_total", Time),
      Run.Average, FigureTolerance(Run.Average))
      << Api.Answer;
  // No scrape found the file half written, or not in the format.
  EXPECT_EQ(Api.Value("max_over_time(node_textfile_scrape_error[1h])", Time), 0)
      << Api.Answer;
  const std::int64_t Passes = std::stoll(Run.Passes);
  const std::pair<std::string, std::string> Counts[] = {
      {"vexmor_passes_total", Run.Passes},
      {"vexmor_instructions_total",
       std::to_string(static_cast<std::int64_t>(KernelInstructions) * Passes)},
      {"vexmor_tsc_ticks_total", std::to_string(Run.Ticks)}};
  for (const auto &[Name, Final] : Counts) {
    // Whole numbers are written whole by the API (Go's 'f' format).
    const Series Scrapes = Api.One(Name + "[1h]", Time);
    EXPECT_FALSE(Scrapes.Samples.empty()) << Api.Answer;
    for (const Sample &Scrape : Scrapes.Samples)
      EXPECT_EQ(Scrape.Value, Final) << Name << " at " << Scrape.Time;
  }
}

/// The recorded figure from Start to End: never 0, NaN or infinite, and
/// there.
void ExpectOnlyHonestFigures(PrometheusApi &Api, const std::string &Start,
                             const std::string &End) {
  const std::optional<std::vector<Series>> Recorded = Api.QueryRange(
      "instance:vexmor_run_instructions_per_tick:last", Start, End);
  ASSERT_TRUE(Recorded && !Recorded->empty()) << Api.Answer;
  for (const Series &Figures : *Recorded)
    for (const Sample &Figure : Figures.Samples) {
      const double Value = Number(Figure.Value);
      EXPECT_TRUE(std::isfinite(Value) && Value > 0)
          << Figure.Value << " at " << Figure.Time;
    }
}

/// The alerts Selector matches (pending or firing) from Start to End.
std::size_t AlertsBetween(PrometheusApi &Api, const std::string &Selector,
                          const std::string &Start, const std::string &End) {
  const std::optional<std::vector<Series>> Alerts =
      Api.QueryRange("ALERTS{" + Selector + "}", Start, End);
  EXPECT_TRUE(Alerts.has_value()) << Api.Answer;
  return Alerts ? Alerts->size() : 0;
}

/// Each of Text's `$name` replaced by its value in Values.
std::string
Substituted(std::string Text,
            const std::vector<std::pair<std::string, std::string>> &Values) {
  for (const auto &[Name, Value] : Values)
    for (std::size_t At = Text.find(Name); At != std::string::npos;
         At = Text.find(Name, At + Value.size()))
      Text.replace(At, Name.size(), Value);
  return Text;
}

/// Every "expr" under Value (a panel's query), and the metric selector of
/// every variable's label_values(<selector>, <label>), as PromQL.
void CollectQueries(const JsonValue &Value, std::vector<std::string> &Queries) {
  for (const auto &[Name, Member] : Value.Members) {
    if (Name == "expr")
      Queries.push_back(Member.Text);
    if (Name == "definition" && Member.Text.rfind("label_values(", 0) == 0)
      Queries.push_back(
          Member.Text.substr(13, Member.Text.rfind(',') - 13)); // label_values(
    CollectQueries(Member, Queries);
  }
  for (const JsonValue &Item : Value.Items)
    CollectQueries(Item, Queries);
}

/// Every data source named under Value is the one the import asks for.
void ExpectOnlyTheInputDataSource(const JsonValue &Value) {
  for (const auto &[Name, Member] : Value.Members) {
    if (Name == "datasource") {
      const JsonValue *Uid = Member.Find("uid");
      EXPECT_TRUE(Uid && Uid->Text == "${DS_PROMETHEUS}");
    }
    ExpectOnlyTheInputDataSource(Member);
  }
  for (const JsonValue &Item : Value.Items)
    ExpectOnlyTheInputDataSource(Item);
}

/// The dashboard the package ships, as Grafana imports it: JSON, whose one
/// input is the Prometheus data source, and every query of which, its
/// variables given this job and instance, finds series in Prometheus from
/// Start to End.
void ExpectTheDashboardShowsTheRuns(PrometheusApi &Api,
                                    const std::string &Instance,
                                    const std::string &Start,
                                    const std::string &End) {
  const std::optional<JsonValue> Dashboard =
      ParseJson(ReadWholeFile(VEXMOR_GRAFANA_DASHBOARD));
  ASSERT_TRUE(Dashboard.has_value()) << "not JSON: " VEXMOR_GRAFANA_DASHBOARD;
  const JsonValue *Inputs = Dashboard->Find("__inputs");
  ASSERT_TRUE(Inputs && Inputs->Items.size() == 1);
  const JsonValue *Input = Inputs->Items[0].Find("name");
  EXPECT_TRUE(Input && Input->Text == "DS_PROMETHEUS");
  ExpectOnlyTheInputDataSource(*Dashboard);

  std::vector<std::string> Queries;
  CollectQueries(*Dashboard, Queries);
  EXPECT_GE(Queries.size(), 12U); // the 8 panels' 10 and the 2 variables'
  for (const std::string &Query : Queries) {
    const std::string Asked =
        Substituted(Query, {{"$job", "vexmor"}, {"$instance", Instance}});
    SCOPED_TRACE(Asked);
    EXPECT_EQ(Asked.find('$'), std::string::npos); // a variable left
    const std::optional<std::vector<Series>> Found =
        Api.QueryRange(Asked, Start, End);
    EXPECT_TRUE(Found && !Found->empty()) << Api.Answer;
  }
}

// A good run, a run with no pass (a program that is not vexmor) and a good
// run again, as Prometheus, the shipped rules and the dashboard see them.
TEST_F(PrometheusEndToEndTest, AFailedRunBetweenGoodOnesAlertsAndIsNoFigure) {
  const TemporaryFolder Folder("vexmor-prometheus");
  ASSERT_FALSE(Folder.Path.empty());
  Monitoring Servers(Folder.Path);
  const std::string NotScraped = Servers.WaitForFirstScrape();
  ASSERT_TRUE(NotScraped.empty()) << NotScraped;
  const std::string Start = Now();

  const std::string Cpu = std::to_string(FirstAllowedCpu());
  const GoodRun First = RunPinnedVexmor(Servers, Folder.Path, Cpu);
  ASSERT_FALSE(First.Passes.empty());
  ExpectTheRunAsItsSummaryTellsIt(Servers.Api, First, Cpu, Now());

  const ChildResult NoPass = RunLogToTextfile(
      Servers.Textfiles + "/vexmor.prom", "4", {"--run", "/bin/true"});
  // No output at all: the input is empty, status 2 (vexmor-log(1)); a
  // failure for systemd, as a run that counted no pass is (status 3).
  EXPECT_EQ(NoPass.ExitCode, 2) << NoPass.Stderr;
  std::string Seen = Servers.WaitFor("vexmor_run_success", "0");
  ASSERT_TRUE(Seen.empty()) << Seen;
  const std::optional<std::vector<Series>> Figure =
      Servers.Api.Query("vexmor_run_instructions_per_tick");
  EXPECT_TRUE(Figure && Figure->empty()) << Servers.Api.Answer;
  Seen = Servers.WaitFor(
      "count(ALERTS{alertname=\"VexmorRunsFailing\",alertstate=\"firing\"})",
      "1");
  ASSERT_TRUE(Seen.empty()) << Seen;

  const GoodRun Last = RunPinnedVexmor(Servers, Folder.Path, Cpu);
  ASSERT_FALSE(Last.Passes.empty());
  Seen = Servers.WaitFor("count(ALERTS) or vector(0)", "0");
  EXPECT_TRUE(Seen.empty()) << "the failing runs' alert stays: " << Seen;

  const std::string End = Now();
  ExpectOnlyHonestFigures(Servers.Api, Start, End);
  EXPECT_EQ(
      AlertsBetween(Servers.Api, "alertname=~\"VexmorBelow.*\"", Start, End),
      0U)
      << Servers.Api.Answer;
  ExpectTheDashboardShowsTheRuns(Servers.Api, Servers.Instance(), Start, End);
}

/// Text, a metrics file, with every timestamp of a run Shift seconds later:
/// the file of a machine whose clock is that far off.
std::string ShiftedTimestamps(const std::string &Text, double Shift) {
  static const std::regex Timestamp("^(vexmor_(?:run_start|run_end|last_pass)_"
                                    "timestamp_seconds(?:\\{[^}]*\\})? )"
                                    "(\\S+)$");
  std::istringstream Lines(Text);
  std::string Shifted;
  for (std::string Line; std::getline(Lines, Line);) {
    std::smatch Found;
    if (std::regex_match(Line, Found, Timestamp))
      Line = Found[1].str() + TimeText(Number(Found[2].str()) + Shift);
    Shifted += Line + "\n";
  }
  return Shifted;
}

// A good run's file, as a machine whose clock is an hour behind writes it
// (or as one left before an hour off), served again by node_exporter after
// a reboot: Prometheus, with the shipped rules, raises no alert. Rules that
// judged the run's age by the server's clock said at once that runs had
// stopped.
TEST_F(PrometheusEndToEndTest, ARebootWithAnOldFileRaisesNoAlert) {
  const TemporaryFolder Folder("vexmor-prometheus");
  ASSERT_FALSE(Folder.Path.empty());
  Monitoring Servers(Folder.Path);
  const std::string NotScraped = Servers.WaitForFirstScrape();
  ASSERT_TRUE(NotScraped.empty()) << NotScraped;
  const std::string Start = Now();

  const std::string Written = Folder.Path + "/run.prom";
  const ChildResult Run =
      RunLogToTextfile(Written, "2", {"--run", VEXMOR_BINARY});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Late =
      ShiftedTimestamps(ReadWholeFile(Written), -3600); // an hour behind
  const std::string Served = Servers.Textfiles + "/vexmor.prom";
  std::ofstream(Served + ".new") << Late;
  std::filesystem::rename(Served + ".new", Served); // whole, as vexmor-log
  std::string Seen = Servers.WaitFor("vexmor_run_success", "1");
  ASSERT_TRUE(Seen.empty()) << Seen;
  // The file is the one meant: by the server's clock its run ended nearly
  // an hour ago, well past the 20 minutes the old rule allowed.
  EXPECT_GT(Servers.Api.Value("time() - vexmor_run_end_timestamp_seconds"),
            55 * 60)
      << Servers.Api.Answer << "\n"
      << Late;

  Seen = Servers.RestartExporter();
  ASSERT_TRUE(Seen.empty()) << Seen;
  Seen = Servers.WaitFor("vexmor_run_success", "1");
  ASSERT_TRUE(Seen.empty()) << Seen;
  const std::string Back = Now();
  Seen = Servers.WaitForAlertsEvaluatedAfter(Number(Back));
  ASSERT_TRUE(Seen.empty()) << Seen;

  EXPECT_EQ(AlertsBetween(Servers.Api, "", Start, Now()), 0U)
      << Servers.Api.Answer;
}

// A bounded run replaces its metrics file once, at its end, however short
// --textfile-interval: a reader polling the file as fast as it can sees the
// old file whole until then and the final one whole after.
TEST_F(PrometheusEndToEndTest, AReaderSeesTheOldFileOrTheFinalOneOnly) {
  const TemporaryFolder Folder("vexmor-prometheus");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Textfile = Folder.Path + "/vexmor.prom";
  const std::string Old = "# the run before's file\nvexmor_passes_total 1\n";
  std::ofstream(Textfile) << Old;
  ASSERT_EQ(ReadWholeFile(Textfile), Old);

  std::atomic<bool> Ended = false;
  std::set<std::string> Seen;
  std::thread Reader([&] {
    while (!Ended)
      Seen.insert(ReadWholeFile(Textfile));
  });
  const ChildResult Run = RunLogToTextfile(
      Textfile, "3", {"--textfile-interval", "0.1", "--run", VEXMOR_BINARY});
  Ended = true;
  Reader.join();
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;

  const std::string Final = ReadWholeFile(Textfile);
  EXPECT_NE(Final.find("\nvexmor_run_end_timestamp_seconds{run=\"vexmor\"} "),
            std::string::npos)
      << Final;
  EXPECT_EQ(Seen.count(Old), 1U); // read while the run went on
  Seen.erase(Old);
  Seen.erase(Final);
  EXPECT_TRUE(Seen.empty()) << "read in between:\n" << *Seen.begin();
}

} // namespace
} // namespace vexmor::test
