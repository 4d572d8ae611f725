//===- log/output/textfile_output.cpp - The run for Prometheus ------------===//

#include "log/output/textfile_output.h"

#include "log/system/log_system.h"
#include "log/text/fixed_text.h"
#include "meter/nop_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <utility>

namespace vexmor::log {
namespace {

/// A sample's value as the format reads it: Go's float syntax, with NaN,
/// +Inf and -Inf.
std::string ValueText(double Value) {
  if (std::isnan(Value))
    return "NaN";
  if (std::isinf(Value))
    return Value > 0 ? "+Inf" : "-Inf";
  return ShortestText(Value);
}

/// A whole number, exact past 64 bits.
std::string WholeText(RunTicks Value) {
  const auto Bits = static_cast<WideCount>(Value);
  WideCount Magnitude = Value < 0 ? -Bits : Bits;
  std::string Digits;
  do {
    Digits.insert(
        Digits.begin(),
        static_cast<char>('0' + static_cast<std::uint64_t>(Magnitude % 10)));
    Magnitude /= 10;
  } while (Magnitude != 0);
  return Value < 0 ? "-" + Digits : Digits;
}

std::string WholeText(std::uint64_t Value) { return std::to_string(Value); }

/// A count kept as a double (scaled): the nearest whole number.
std::string RoundedText(double Value) { return ValueText(std::round(Value)); }

/// Whether a gauge's value may be compared by a rule: a positive finite
/// number.
bool Measured(double Value) { return std::isfinite(Value) && Value > 0; }

/// The help of vexmor_instructions_total, made at compile time from the
/// kernel's count, a whole number.
constexpr auto InstructionsHelp = [] {
  constexpr std::string_view Before =
      "Instructions of vexmor's kernel retired in the passes measured, ";
  constexpr std::string_view After = " a pass.";
  constexpr auto Count = static_cast<std::int64_t>(KernelInstructions);
  static_assert(static_cast<float>(Count) == KernelInstructions);
  constexpr std::size_t Digits = [] {
    std::size_t Length = 1;
    for (std::int64_t Rest = Count; Rest >= 10; Rest /= 10)
      ++Length;
    return Length;
  }();
  std::array<char, Before.size() + Digits + After.size()> Text{};
  std::copy(Before.begin(), Before.end(), Text.begin());
  std::int64_t Rest = Count;
  for (std::size_t At = Before.size() + Digits; At-- > Before.size();
       Rest /= 10)
    Text[At] = static_cast<char>('0' + Rest % 10);
  std::copy(After.begin(), After.end(), Text.end() - After.size());
  return Text;
}();

/// The families, by their place in the table below (BuildInfo last).
enum class Metric : std::size_t {
  RunStart,
  RunEnd,
  RunSuccess,
  Passes,
  PassesLeftOut,
  Instructions,
  TscTicks,
  LastPass,
  Figure,
  RunFigure,
  TscFrequency,
  CoreFrequency,
  CoreFrequencyOnCpu,
  PassFigures,
  PassSeconds,
  ContextSwitches,
  Migrations,
  CoreCycles,
  CoreInstructions,
  BuildInfo,
};

struct DeclaredFamily {
  Metric Id;
  MetricFamily Family;
};

using enum MetricType;

/// Every family, declared once: the writer takes its name, type and help
/// from here.
constexpr DeclaredFamily Declared[] = {
    {Metric::RunStart,
     {"vexmor_run_start_timestamp_seconds", Gauge,
      "Unix time when vexmor-log started the run."}},
    {Metric::RunEnd,
     {"vexmor_run_end_timestamp_seconds", Gauge,
      "Unix time when the run ended; absent while it runs."}},
    {Metric::RunSuccess,
     {"vexmor_run_success", Gauge,
      "1 when the run ended as asked, nothing failed and a pass was "
      "measured (so far, while it runs), as vexmor-log's exit status 0 "
      "says; 0 otherwise, and then no figure is written."}},
    {Metric::Passes,
     {"vexmor_passes_total", Counter,
      "Passes of vexmor's kernel measured in this run: those of a positive "
      "finite figure."}},
    {Metric::PassesLeftOut,
     {"vexmor_passes_left_out_total", Counter,
      "Passes whose figure was 0, negative, NaN or infinite, left out of "
      "the other counters."}},
    {Metric::Instructions,
     {"vexmor_instructions_total",
      Counter,
      {InstructionsHelp.data(), InstructionsHelp.size()}}},
    {Metric::TscTicks,
     {"vexmor_tsc_ticks_total", Counter,
      "Time-stamp counter ticks of the passes measured, corrected, summed."}},
    {Metric::LastPass,
     {"vexmor_last_pass_timestamp_seconds", Gauge,
      "Unix time when the last measured pass's line was read."}},
    {Metric::Figure,
     {"vexmor_instructions_per_tick", Gauge,
      "Instructions per counter tick in the last measured pass."}},
    {Metric::RunFigure,
     {"vexmor_run_instructions_per_tick", Gauge,
      "Instructions per counter tick over the run so far (vexmor's "
      "Inst_takt)."}},
    {Metric::TscFrequency,
     {"vexmor_tsc_frequency_hertz", Gauge, "The time-stamp counter's rate."}},
    {Metric::CoreFrequency,
     {"vexmor_core_frequency_estimated_hertz", Gauge,
      "The core clock the last measured pass's figure implies at "
      "--per-cycle instructions a cycle, over all its ticks, time off a CPU "
      "too: a lower bound."}},
    {Metric::CoreFrequencyOnCpu,
     {"vexmor_core_frequency_on_cpu_hertz", Gauge,
      "The core clock of the last pass with an account (--run): its "
      "instructions at --per-cycle a cycle over its time on a CPU."}},
    {Metric::PassFigures,
     {"vexmor_pass_instructions_per_tick", Summary,
      "The passes' figures, instructions per counter tick: their 5th "
      "percentile, median and 95th percentile by nearest rank (one that is "
      "no positive finite number is left out)."}},
    {Metric::PassSeconds,
     {"vexmor_pass_seconds_total", Counter,
      "The passes' time by where it went; other counts a pass's rest only "
      "when it is above 0."}},
    {Metric::ContextSwitches,
     {"vexmor_context_switches_total", Counter,
      "Times vexmor left its CPU during the passes."}},
    {Metric::Migrations,
     {"vexmor_migrations_total", Counter,
      "Times vexmor was moved to another CPU during the passes."}},
    {Metric::CoreCycles,
     {"vexmor_core_cycles_total", Counter,
      "Core cycles of the passes in user mode, as the processor counted "
      "them."}},
    {Metric::CoreInstructions,
     {"vexmor_core_instructions_total", Counter,
      "Instructions of the passes in user mode, as the processor counted "
      "them."}},
    {Metric::BuildInfo,
     {"vexmor_build_info", Gauge,
      "1, labelled with the version of vexmor-log."}},
};

/// The families as the header lists them, in the table's order.
constexpr auto Families = [] {
  std::array<MetricFamily, std::size(Declared)> Out{};
  for (std::size_t At = 0; At < Out.size(); ++At) {
    // Each family at its Metric's place, named as node_exporter's
    // maintainers ask: our prefix, a counter's name ending in _total.
    const MetricFamily &Family = Declared[At].Family;
    if (static_cast<std::size_t>(Declared[At].Id) != At)
      throw "a family out of its place in the table";
    if (!Family.Name.starts_with("vexmor_") || Family.Help.empty() ||
        (Family.Type == Counter && !Family.Name.ends_with("_total")))
      throw "a family named or described against the conventions";
    Out[At] = Family;
  }
  return Out;
}();
static_assert(Families.size() ==
              static_cast<std::size_t>(Metric::BuildInfo) + 1);

constexpr const MetricFamily &FamilyOf(Metric Id) {
  return Families[static_cast<std::size_t>(Id)];
}

constexpr std::string_view TypeText(MetricType Type) {
  switch (Type) {
  case Gauge:
    return "gauge";
  case Counter:
    return "counter";
  case Summary:
    return "summary";
  }
  return "untyped";
}

/// The text of the metrics, family after family.
class MetricsWriter {
public:
  /// Every sample carries the run label, and the cpu label when pinned.
  explicit MetricsWriter(const RunMetrics &Metrics)
      : Common("run=\"" + Metrics.Run + "\"") {
    if (Metrics.PinnedCpu >= 0)
      Common += ",cpu=\"" + std::to_string(Metrics.PinnedCpu) + "\"";
  }

  /// A family's HELP and TYPE lines; the samples after it are of Id.
  MetricsWriter &Family(Metric Id) {
    const MetricFamily &Of = FamilyOf(Id);
    Named = Of.Name;
    Out.append("# HELP ").append(Of.Name).append(" ").append(Of.Help);
    Out.append("\n# TYPE ").append(Of.Name).append(" ");
    Out.append(TypeText(Of.Type)).append("\n");
    return *this;
  }

  /// A sample of the family, with the common labels and Label
  /// (name="value") if any; Suffix after the family's name (a summary's
  /// "_sum").
  MetricsWriter &Sample(const std::string &Value, std::string_view Label = "",
                        std::string_view Suffix = "") {
    Out.append(Named).append(Suffix).append("{").append(Common);
    Out.append(Label.empty() ? "" : ",").append(Label);
    Out.append("} ").append(Value).append("\n");
    return *this;
  }

  /// A gauge of one sample.
  template <Metric Id> MetricsWriter &Gauge(double Value) {
    static_assert(FamilyOf(Id).Type == MetricType::Gauge);
    return Family(Id).Sample(ValueText(Value));
  }

  std::string Out;

private:
  std::string Common;
  std::string_view Named;
};

void WriteRun(MetricsWriter &Text, const RunMetrics &Metrics) {
  Text.Gauge<Metric::RunStart>(Metrics.StartTime);
  if (Metrics.EndTime)
    Text.Gauge<Metric::RunEnd>(*Metrics.EndTime);
  Text.Gauge<Metric::RunSuccess>(Metrics.Succeeded() ? 1 : 0);
  const RunTicks Instructions =
      RunTicks(static_cast<std::int64_t>(KernelInstructions)) *
      RunTicks(static_cast<std::int64_t>(Metrics.Passes));
  Text.Family(Metric::Passes)
      .Sample(WholeText(Metrics.Passes))
      .Family(Metric::PassesLeftOut)
      .Sample(WholeText(Metrics.LeftOut))
      .Family(Metric::Instructions)
      .Sample(WholeText(Instructions))
      .Family(Metric::TscTicks)
      .Sample(WholeText(Metrics.Ticks));
  if (Metrics.Last)
    Text.Gauge<Metric::LastPass>(Metrics.Last->Time);
}

/// The figures, of a run that succeeded only.
void WriteFigures(MetricsWriter &Text, const RunMetrics &Metrics) {
  const LastPass &Last = *Metrics.Last;
  Text.Gauge<Metric::Figure>(Last.Current)
      .Gauge<Metric::RunFigure>(Last.Average)
      .Gauge<Metric::TscFrequency>(Last.CounterMhz * 1e6)
      .Gauge<Metric::CoreFrequency>(Last.CoreMhz * 1e6);
  if (Metrics.OnCpuMhz)
    Text.Gauge<Metric::CoreFrequencyOnCpu>(*Metrics.OnCpuMhz * 1e6);
  if (!Metrics.Spread)
    return;
  Text.Family(Metric::PassFigures);
  const FigureSpread &Spread = *Metrics.Spread;
  for (const auto &[Quantile, Value] :
       {std::pair{"0.05", Spread.P5}, std::pair{"0.5", Spread.Median},
        std::pair{"0.95", Spread.P95}})
    if (Measured(Value))
      Text.Sample(ValueText(Value),
                  "quantile=\"" + std::string(Quantile) + "\"");
  Text.Sample(ValueText(Metrics.FigureSum), "", "_sum")
      .Sample(WholeText(Metrics.Passes), "", "_count");
}

/// The accounts' parts, only those the system tells: a part it does not
/// tell is no sample, never a 0 (Windows tells no wait for a CPU, no steal
/// and no migration, and switches not told apart are one kind, all).
void WriteAccounts(MetricsWriter &Text, const AccountTotals &Accounts) {
  const PartsTold &Told = Accounts.Told;
  Text.Family(Metric::PassSeconds)
      .Sample(ValueText(Accounts.OnCpu), "part=\"on_cpu\"");
  if (Told.Waiting)
    Text.Sample(ValueText(Accounts.Waiting), "part=\"waiting\"");
  if (Told.Stolen)
    Text.Sample(ValueText(Accounts.Stolen), "part=\"stolen\"");
  Text.Sample(ValueText(Accounts.OtherAboveZero), "part=\"other\"");
  if (Told.Switches && Told.Forced)
    Text.Family(Metric::ContextSwitches)
        .Sample(WholeText(Accounts.Voluntary), "kind=\"voluntary\"")
        .Sample(WholeText(Accounts.Involuntary), "kind=\"involuntary\"");
  else if (Told.Switches)
    Text.Family(Metric::ContextSwitches)
        .Sample(WholeText(Accounts.Switches()), "kind=\"all\"");
  if (Told.Migrations)
    Text.Family(Metric::Migrations).Sample(WholeText(Accounts.Migrations));
  if (Accounts.CountedPasses == 0)
    return;
  Text.Family(Metric::CoreCycles)
      .Sample(RoundedText(Accounts.Cycles))
      .Family(Metric::CoreInstructions)
      .Sample(RoundedText(Accounts.Instructions));
}

/// The time now, for the metrics: Unix time in seconds.
double UnixTimeNow() {
  return static_cast<double>(ClockNanoseconds(Clock::Wall)) /
         NanosecondsPerSecond;
}

} // namespace

std::span<const MetricFamily> MetricFamilies() { return Families; }

std::string RunLabelOf(std::string_view FileName) {
  if (FileName.ends_with(TextfileSuffix))
    FileName.remove_suffix(TextfileSuffix.size());
  std::string Label(FileName);
  for (char &C : Label)
    if (C < 0x20 || C > 0x7E || C == '"' || C == '\\')
      C = '_';
  return Label;
}

Status CheckTextfile(const OutputTarget &Target) {
  if (Target.Kind == TargetKind::Replaced)
    return Status::Ok();
  return Status::Failed("--textfile " + Target.Path +
                        ": is not a regular file: a metrics file is replaced "
                        "whole by rename, so that no scrape reads half of it, "
                        "and a link, a FIFO or a device cannot be");
}

void RunMetrics::Add(const PassRow &Row, double Now) {
  if (Row.Account) {
    Accounts.Add(*Row.Account);
    // The label is the pinning of every pass it counts, or none.
    const int Pinned = Row.Account->PinnedCpu;
    PinningMixed |= Accounted && Pinned != PinnedCpu;
    PinnedCpu = PinningMixed ? -1 : Pinned;
    Accounted = true;
    if (Row.Account->OnCpu > 0)
      OnCpuMhz = Row.Account->OnCpuMhz(PerCycle);
  }
  if (!Row.Counts()) {
    ++LeftOut;
    return;
  }
  ++Passes;
  Ticks += Row.Ticks.value_or(0);
  FigureSum += Row.Current.Value;
  Last = LastPass{Row.Current.Value, Row.Average.Value, Row.CounterMhz,
                  Row.CoreMhz, Now};
}

bool RunMetrics::Succeeded() const {
  return Whole && Last && Measured(Last->Average) && Measured(Last->CounterMhz);
}

std::string MetricsText(const RunMetrics &Metrics, std::string_view Version) {
  MetricsWriter Text(Metrics);
  WriteRun(Text, Metrics);
  if (Metrics.Succeeded())
    WriteFigures(Text, Metrics);
  if (Metrics.Accounts.Passes > 0)
    WriteAccounts(Text, Metrics.Accounts);
  Text.Family(Metric::BuildInfo)
      .Sample("1", "version=\"" + std::string(Version) + "\"");
  return Text.Out;
}

TextfileOutput::TextfileOutput(OutputTarget Into, TextfileWriting How,
                               SummaryOutput *Figures)
    : Target(std::move(Into)), Writing(std::move(How)),
      Rewrites(static_cast<std::int64_t>(Writing.IntervalSeconds *
                                         NanosecondsPerSecond)),
      Summary(Figures) {
  Target.FixedMode = TextfileMode;
  Metrics.Run = RunLabelOf(Target.Name);
  Metrics.PerCycle = Writing.PerCycle;
  Metrics.StartTime = UnixTimeNow();
  StartNanoseconds = ClockNanoseconds(Clock::Monotonic);
}

Status TextfileOutput::Pass(const PassRow &Row) {
  Metrics.Add(Row, UnixTimeNow());
  Unwritten = true;
  return Status::Ok();
}

Status TextfileOutput::Flush() {
  return Writing.AsItGoes && Unwritten && Rewrites.Due() ? Write()
                                                         : Status::Ok();
}

Status TextfileOutput::End(const RunEnd &Ended) {
  // The run's length by the monotonic clock: a step of the wall clock
  // during the run moves both ends, never the length between them.
  Metrics.EndTime = UnixTimeNow();
  Metrics.StartTime = *Metrics.EndTime -
                      static_cast<double>(ClockNanoseconds(Clock::Monotonic) -
                                          StartNanoseconds) /
                          NanosecondsPerSecond;
  Metrics.Whole = Ended.Whole;
  return Write();
}

Status TextfileOutput::Write() {
  Unwritten = false;
  if (Summary && Metrics.Last)
    Metrics.Spread = Summary->Spread();
  return WriteWholeFile(Target, MetricsText(Metrics, Writing.ProgramVersion));
}

} // namespace vexmor::log
