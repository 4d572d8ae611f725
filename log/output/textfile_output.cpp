//===- log/output/textfile_output.cpp - The run for Prometheus ------------===//

#include "log/output/textfile_output.h"

#include "log/system/log_system.h"
#include "log/text/fixed_text.h"
#include "meter/nop_kernel.h"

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
  __extension__ using Wide = unsigned __int128;
  const auto Bits = static_cast<Wide>(Value);
  Wide Magnitude = Value < 0 ? -Bits : Bits;
  std::string Digits;
  do {
    Digits.insert(Digits.begin(), static_cast<char>('0' + Magnitude % 10));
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

/// The text of the metrics, family after family.
class MetricsWriter {
public:
  explicit MetricsWriter(int PinnedCpu)
      : Cpu(PinnedCpu < 0 ? "" : "cpu=\"" + std::to_string(PinnedCpu) + "\"") {}

  /// A family's HELP and TYPE lines; the samples after it are of Name.
  MetricsWriter &Family(std::string_view Name, std::string_view Type,
                        std::string_view Help) {
    Named = Name;
    Out.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
    Out.append("# TYPE ").append(Name).append(" ").append(Type).append("\n");
    return *this;
  }

  /// A sample of the family, with the cpu label and Label (name="value")
  /// if any; Suffix after the family's name (a summary's "_sum").
  MetricsWriter &Sample(const std::string &Value, std::string_view Label = "",
                        std::string_view Suffix = "") {
    Out.append(Named).append(Suffix);
    if (!Cpu.empty() || !Label.empty()) {
      Out.append("{").append(Cpu);
      Out.append(!Cpu.empty() && !Label.empty() ? "," : "").append(Label);
      Out.append("}");
    }
    Out.append(" ").append(Value).append("\n");
    return *this;
  }

  /// A gauge of one sample.
  MetricsWriter &Gauge(std::string_view Name, std::string_view Help,
                       double Value) {
    return Family(Name, "gauge", Help).Sample(ValueText(Value));
  }

  std::string Out;

private:
  std::string Cpu;
  std::string Named;
};

void WriteRun(MetricsWriter &Text, const RunMetrics &Metrics) {
  Text.Gauge("vexmor_run_start_timestamp_seconds",
             "Unix time when vexmor-log started the run.", Metrics.StartTime);
  if (Metrics.EndTime)
    Text.Gauge("vexmor_run_end_timestamp_seconds",
               "Unix time when the run ended; absent while it runs.",
               *Metrics.EndTime);
  Text.Gauge("vexmor_run_success",
             "1 when the run ended as asked, nothing failed and a pass was "
             "measured (so far, while it runs); 0 otherwise, and then no "
             "figure is written.",
             Metrics.Succeeded() ? 1 : 0);
  const RunTicks Instructions =
      static_cast<RunTicks>(KernelInstructions) * Metrics.Passes;
  Text.Family("vexmor_passes_total", "counter",
              "Passes of vexmor's kernel measured in this run: those of a "
              "positive finite figure.")
      .Sample(WholeText(Metrics.Passes))
      .Family("vexmor_passes_left_out_total", "counter",
              "Passes whose figure was 0, negative, NaN or infinite, left "
              "out of the other counters.")
      .Sample(WholeText(Metrics.LeftOut))
      .Family("vexmor_instructions_total", "counter",
              "Instructions of vexmor's kernel retired in the passes "
              "measured, " +
                  std::to_string(KernelInstructions) + " a pass.")
      .Sample(WholeText(Instructions))
      .Family("vexmor_tsc_ticks_total", "counter",
              "Time-stamp counter ticks of the passes measured, corrected, "
              "summed.")
      .Sample(WholeText(Metrics.Ticks));
  if (Metrics.Last)
    Text.Gauge("vexmor_last_pass_timestamp_seconds",
               "Unix time when the last measured pass's line was read.",
               Metrics.Last->Time);
}

/// The figures, of a run that succeeded only.
void WriteFigures(MetricsWriter &Text, const RunMetrics &Metrics) {
  const LastPass &Last = *Metrics.Last;
  Text.Gauge("vexmor_instructions_per_tick",
             "Instructions per counter tick in the last measured pass.",
             Last.Current)
      .Gauge("vexmor_run_instructions_per_tick",
             "Instructions per counter tick over the run so far (vexmor's "
             "Inst_takt).",
             Last.Average)
      .Gauge("vexmor_tsc_frequency_hertz", "The time-stamp counter's rate.",
             Last.CounterMhz * 1e6)
      .Gauge("vexmor_core_frequency_estimated_hertz",
             "The core clock the last measured pass implies at --per-cycle "
             "instructions a cycle.",
             Last.CoreMhz * 1e6);
  if (!Metrics.Spread)
    return;
  Text.Family("vexmor_pass_instructions_per_tick", "summary",
              "The passes' figures, instructions per counter tick: their "
              "5th percentile, median and 95th percentile by nearest rank "
              "(one that is no positive finite number is left out).");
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

void WriteAccounts(MetricsWriter &Text, const AccountTotals &Accounts) {
  Text.Family("vexmor_pass_seconds_total", "counter",
              "The passes' time by where it went; other counts a pass's "
              "rest only when it is above 0.")
      .Sample(ValueText(Accounts.OnCpu), "part=\"on_cpu\"")
      .Sample(ValueText(Accounts.Waiting), "part=\"waiting\"")
      .Sample(ValueText(Accounts.Stolen), "part=\"stolen\"")
      .Sample(ValueText(Accounts.OtherAboveZero), "part=\"other\"")
      .Family("vexmor_context_switches_total", "counter",
              "Times vexmor left its CPU during the passes.")
      .Sample(WholeText(Accounts.Voluntary), "kind=\"voluntary\"")
      .Sample(WholeText(Accounts.Involuntary), "kind=\"involuntary\"")
      .Family("vexmor_migrations_total", "counter",
              "Times vexmor was moved to another CPU during the passes.")
      .Sample(WholeText(Accounts.Migrations));
  if (Accounts.CountedPasses == 0)
    return;
  Text.Family("vexmor_core_cycles_total", "counter",
              "Core cycles of the passes in user mode, as the processor "
              "counted them.")
      .Sample(RoundedText(Accounts.Cycles))
      .Family("vexmor_core_instructions_total", "counter",
              "Instructions of the passes in user mode, as the processor "
              "counted them.")
      .Sample(RoundedText(Accounts.Instructions));
}

/// The time now, for the metrics: Unix time in seconds.
double UnixTimeNow() {
  return static_cast<double>(ClockNanoseconds(Clock::Wall)) /
         NanosecondsPerSecond;
}

} // namespace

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
    PinningMixed |= Accounts.Passes > 1 && Pinned != PinnedCpu;
    PinnedCpu = PinningMixed ? -1 : Pinned;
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
  MetricsWriter Text(Metrics.PinnedCpu);
  WriteRun(Text, Metrics);
  if (Metrics.Succeeded())
    WriteFigures(Text, Metrics);
  if (Metrics.Accounts.Passes > 0)
    WriteAccounts(Text, Metrics.Accounts);
  Text.Family("vexmor_build_info", "gauge",
              "1, labelled with the version of vexmor-log.")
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
  Metrics.StartTime = UnixTimeNow();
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
  Metrics.EndTime = UnixTimeNow();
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
