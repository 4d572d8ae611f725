//===- log/output/textfile_output.h - The run for Prometheus ----*- C++ -*-===//
//
// --textfile PATH: the run's metrics in Prometheus's text format, for
// node_exporter's textfile collector, which reads every *.prom file of its
// folder at each scrape. The file is replaced whole (a new file made
// exclusively beside it, renamed over it), so a scrape never reads half of
// it. A bounded run (--seconds, --passes) writes it once, at its end, so a
// scrape reads whole runs only; an unbounded one also at the first piece
// of input that brings a pass, then at most every interval.
//
// What pages people is only a whole, measured run: the figures are written
// only for a run that succeeded (vexmor_run_success 1), and a pass whose
// figure is not a positive finite number is counted apart, never in the
// counters a rate is taken of. The conventions node_exporter's maintainers
// hold such writers to: a HELP and a TYPE line a metric, base units,
// counters ending in _total, no timestamps, names of our own prefix. Every
// sample carries the label run, the file's name without ".prom": the
// collector silently drops one of two files that hold the same series.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_TEXTFILE_OUTPUT_H
#define VEXMOR_LOG_OUTPUT_TEXTFILE_OUTPUT_H

#include "log/output/run_output.h"
#include "log/output/run_summary.h"
#include "log/system/output_file.h"
#include "log/system/pace.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexmor::log {

/// What a --textfile name must end in: the collector reads no other.
inline constexpr std::string_view TextfileSuffix = ".prom";
/// The seconds between two rewrites unless --textfile-interval says.
inline constexpr int DefaultTextfileInterval = 15;

/// Whether Target, checked, can be a metrics file: only one replaced by
/// rename is never read half written, so a symbolic link, a FIFO, a device
/// or standard output is refused.
Status CheckTextfile(const OutputTarget &Target);

/// The mode of a metrics file, whatever the mode of the file it replaces:
/// node_exporter runs as a user of its own and must read it.
inline constexpr unsigned TextfileMode = 0644;

/// The last pass whose figure counts, as the metrics tell it.
struct LastPass {
  double Current = 0, Average = 0;
  double CounterMhz = 0, CoreMhz = 0;
  double Time = 0; ///< Unix time, seconds
};

/// The run label of the metrics file FileName: its name without ".prom",
/// each byte outside printable ASCII, each quote and backslash an
/// underscore. Two files of a folder, two runs, never share a series.
std::string RunLabelOf(std::string_view FileName);

/// The run so far, as the metrics tell it. Times are Unix times, seconds.
struct RunMetrics {
  std::string Run = "vexmor"; ///< the run label (RunLabelOf)
  double StartTime = 0;
  std::optional<double> EndTime; ///< once the run ended
  /// The run ended as asked and nothing failed; so far, while it runs.
  bool Whole = true;
  std::uint64_t Passes = 0;  ///< whose figure counts (PassRow::Counts)
  std::uint64_t LeftOut = 0; ///< the others
  RunTicks Ticks = 0;        ///< of the passes that count
  double FigureSum = 0;      ///< of the passes that count
  std::optional<LastPass> Last;
  /// The current figures' spread (the summary's), with the figures.
  std::optional<FigureSpread> Spread;
  /// The one CPU every account so far was pinned to throughout its pass:
  /// the cpu label; -1 for none, or when the accounts disagree.
  int PinnedCpu = -1;
  bool PinningMixed = false;
  bool Accounted = false; ///< some pass had an account
  AccountTotals Accounts; ///< with --run
  double PerCycle = KernelInstructionsPerIteration; ///< --per-cycle
  /// The core clock of the last account over its time on a CPU.
  std::optional<double> OnCpuMhz;

  /// Adds Row, which ended at the Unix time Now.
  void Add(const PassRow &Row, double Now);
  /// Whether the figures are written: a whole run with a figure.
  bool Succeeded() const;
};

enum class MetricType { Gauge, Counter, Summary };

/// A family of metrics as the text declares it in its HELP and TYPE lines.
struct MetricFamily {
  std::string_view Name;
  MetricType Type;
  std::string_view Help;
};

/// Every family the metrics can hold, in the order they are written.
std::span<const MetricFamily> MetricFamilies();

/// The metrics in Prometheus's text format, version Version.
std::string MetricsText(const RunMetrics &Metrics, std::string_view Version);

/// How the metrics file is written.
struct TextfileWriting {
  double IntervalSeconds = DefaultTextfileInterval;
  /// An unbounded run: rewritten as it goes; else once, at the end.
  bool AsItGoes = true;
  std::string ProgramVersion;
  double PerCycle = KernelInstructionsPerIteration; ///< --per-cycle
};

class TextfileOutput final : public RunOutput {
public:
  /// Figures: the run's summary, for the figures' spread; none writes no
  /// spread. The run starts now.
  TextfileOutput(OutputTarget Into, TextfileWriting How,
                 SummaryOutput *Figures = nullptr);

  Status Pass(const PassRow &Row) override;
  /// Rewrites the file, as it goes, when a pass came and the interval is
  /// over.
  Status Flush() override;
  Status End(const RunEnd &Ended) override;

private:
  Status Write();

  OutputTarget Target;
  TextfileWriting Writing;
  Pace Rewrites;
  SummaryOutput *Summary;
  RunMetrics Metrics;
  std::int64_t StartNanoseconds = 0; ///< the monotonic clock at the start
  bool Unwritten = false;            ///< passes came since the last rewrite
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_TEXTFILE_OUTPUT_H
