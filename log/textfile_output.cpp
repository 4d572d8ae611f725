//===- log/textfile_output.cpp - The run for Prometheus -------------------===//

#include "log/textfile_output.h"

#include "log/fixed_text.h"
#include "log/log_system.h"
#include "meter/nop_kernel.h"

#include <cmath>
#include <ctime>

namespace vexmor::log {
namespace {

constexpr double NanosecondsPerSecond = 1e9;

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

/// The text of the metrics, family after family.
class MetricsWriter {
public:
  explicit MetricsWriter(int PinnedCpu)
      : Cpu(PinnedCpu < 0 ? "" : "cpu=\"" + std::to_string(PinnedCpu) + "\"") {}

  /// A family's HELP and TYPE lines.
  MetricsWriter &Family(std::string_view Name, std::string_view Type,
                        std::string_view Help) {
    Out.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
    Out.append("# TYPE ").append(Name).append(" ").append(Type).append("\n");
    return *this;
  }

  /// A sample of Name, with the cpu label and Label (name="value") if any.
  MetricsWriter &Sample(std::string_view Name, const std::string &Value,
                        std::string_view Label = "") {
    Out.append(Name);
    if (!Cpu.empty() || !Label.empty()) {
      Out.append("{").append(Cpu);
      Out.append(!Cpu.empty() && !Label.empty() ? "," : "").append(Label);
      Out.append("}");
    }
    Out.append(" ").append(Value).append("\n");
    return *this;
  }

  std::string Out;

private:
  std::string Cpu;
};

void WriteRun(MetricsWriter &Text, const RunMetrics &Metrics) {
  const RunTicks Instructions =
      static_cast<RunTicks>(KernelInstructions) * Metrics.Passes;
  Text.Family("vexmor_passes_total", "counter",
              "Passes of vexmor's kernel recorded in this run.")
      .Sample("vexmor_passes_total", WholeText(Metrics.Passes))
      .Family("vexmor_instructions_total", "counter",
              "Instructions of vexmor's kernel retired in this run, "
              "600000000 a pass.")
      .Sample("vexmor_instructions_total", WholeText(Instructions))
      .Family("vexmor_tsc_ticks_total", "counter",
              "Time-stamp counter ticks of the passes, corrected, summed.")
      .Sample("vexmor_tsc_ticks_total", WholeText(Metrics.Ticks))
      .Family("vexmor_instructions_per_tick", "gauge",
              "Instructions per counter tick in the last pass.")
      .Sample("vexmor_instructions_per_tick", ValueText(Metrics.Current))
      .Family("vexmor_run_instructions_per_tick", "gauge",
              "Instructions per counter tick over the run so far (vexmor's "
              "Inst_takt).")
      .Sample("vexmor_run_instructions_per_tick", ValueText(Metrics.Average))
      .Family("vexmor_tsc_frequency_hertz", "gauge",
              "The time-stamp counter's rate.")
      .Sample("vexmor_tsc_frequency_hertz", ValueText(Metrics.CounterMhz * 1e6))
      .Family("vexmor_core_frequency_estimated_hertz", "gauge",
              "The core clock the last pass implies at --per-cycle "
              "instructions a cycle.")
      .Sample("vexmor_core_frequency_estimated_hertz",
              ValueText(Metrics.CoreMhz * 1e6))
      .Family("vexmor_last_pass_timestamp_seconds", "gauge",
              "Unix time when the last pass's line was read.")
      .Sample("vexmor_last_pass_timestamp_seconds",
              ValueText(Metrics.LastPassTime));
}

void WriteAccounts(MetricsWriter &Text, const AccountTotals &Accounts) {
  Text.Family("vexmor_pass_seconds_total", "counter",
              "The passes' time by where it went; other counts a pass's "
              "rest only when it is above 0.")
      .Sample("vexmor_pass_seconds_total", ValueText(Accounts.OnCpu),
              "part=\"on_cpu\"")
      .Sample("vexmor_pass_seconds_total", ValueText(Accounts.Waiting),
              "part=\"waiting\"")
      .Sample("vexmor_pass_seconds_total", ValueText(Accounts.Stolen),
              "part=\"stolen\"")
      .Sample("vexmor_pass_seconds_total", ValueText(Accounts.OtherAboveZero),
              "part=\"other\"")
      .Family("vexmor_context_switches_total", "counter",
              "Times vexmor left its CPU during the passes.")
      .Sample("vexmor_context_switches_total", WholeText(Accounts.Voluntary),
              "kind=\"voluntary\"")
      .Sample("vexmor_context_switches_total", WholeText(Accounts.Involuntary),
              "kind=\"involuntary\"")
      .Family("vexmor_migrations_total", "counter",
              "Times vexmor was moved to another CPU during the passes.")
      .Sample("vexmor_migrations_total", WholeText(Accounts.Migrations));
  if (Accounts.CountedPasses == 0)
    return;
  Text.Family("vexmor_core_cycles_total", "counter",
              "Core cycles of the passes in user mode, as the processor "
              "counted them.")
      .Sample("vexmor_core_cycles_total", RoundedText(Accounts.Cycles))
      .Family("vexmor_core_instructions_total", "counter",
              "Instructions of the passes in user mode, as the processor "
              "counted them.")
      .Sample("vexmor_core_instructions_total",
              RoundedText(Accounts.Instructions));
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
  ++Passes;
  Ticks = Row.EndTicks;
  Current = Row.Current.Value;
  Average = Row.Average.Value;
  CounterMhz = Row.CounterMhz;
  CoreMhz = Row.CoreMhz;
  LastPassTime = Now;
  if (!Row.Account)
    return;
  PinnedCpu = Row.Account->PinnedCpu;
  Accounts.Add(*Row.Account);
}

std::string MetricsText(const RunMetrics &Metrics, std::string_view Version) {
  MetricsWriter Text(Metrics.PinnedCpu);
  WriteRun(Text, Metrics);
  if (Metrics.Accounts.Passes > 0)
    WriteAccounts(Text, Metrics.Accounts);
  Text.Family("vexmor_build_info", "gauge",
              "1, labelled with the version of vexmor-log.")
      .Sample("vexmor_build_info", "1",
              "version=\"" + std::string(Version) + "\"");
  return Text.Out;
}

TextfileOutput::TextfileOutput(OutputTarget Into, double IntervalSeconds,
                               std::string ProgramVersion)
    : Target(std::move(Into)), Rewrites(static_cast<std::int64_t>(
                                   IntervalSeconds * NanosecondsPerSecond)),
      Version(std::move(ProgramVersion)) {}

Status TextfileOutput::Pass(const PassRow &Row) {
  Metrics.Add(Row, static_cast<double>(ClockNanoseconds(CLOCK_REALTIME)) /
                       NanosecondsPerSecond);
  Unwritten = true;
  return Status::Ok();
}

Status TextfileOutput::Flush() {
  return Unwritten && Rewrites.Due() ? Write() : Status::Ok();
}

Status TextfileOutput::End(const RunEnd &) { return Write(); }

Status TextfileOutput::Write() {
  Unwritten = false;
  return WriteWholeFile(Target, MetricsText(Metrics, Version));
}

} // namespace vexmor::log
