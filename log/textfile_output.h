//===- log/textfile_output.h - The run for Prometheus -----------*- C++ -*-===//
//
// --textfile PATH: the run's metrics in Prometheus's text format, for
// node_exporter's textfile collector, which reads every *.prom file of its
// folder at each scrape. The file is replaced whole (a new file made
// exclusively beside it, renamed over it), so a scrape never reads half of
// it: at the first piece of input that brings a pass, then at most every
// interval, and at the end of the run. The conventions node_exporter's
// maintainers hold such writers to: a HELP and a TYPE line a metric, base
// units, counters ending in _total, no timestamps, names of our own prefix.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_TEXTFILE_OUTPUT_H
#define VEXMOR_LOG_TEXTFILE_OUTPUT_H

#include "log/output_file.h"
#include "log/pace.h"
#include "log/run_output.h"

#include <cstdint>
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

/// The run so far, as the metrics tell it.
struct RunMetrics {
  std::uint64_t Passes = 0;
  RunTicks Ticks = 0;
  double Current = 0, Average = 0; ///< the last pass's figures
  double CounterMhz = 0, CoreMhz = 0;
  double LastPassTime = 0; ///< Unix time, seconds
  int PinnedCpu = -1;      ///< the cpu label, when pinned to one
  AccountTotals Accounts;  ///< with --run

  /// Adds Row, which ended at the Unix time Now.
  void Add(const PassRow &Row, double Now);
};

/// The metrics in Prometheus's text format, version Version.
std::string MetricsText(const RunMetrics &Metrics, std::string_view Version);

class TextfileOutput final : public RunOutput {
public:
  TextfileOutput(OutputTarget Into, double IntervalSeconds,
                 std::string ProgramVersion);

  Status Pass(const PassRow &Row) override;
  /// Rewrites the file when a pass came and the interval is over.
  Status Flush() override;
  Status End(const RunEnd &Ended) override;

private:
  Status Write();

  OutputTarget Target;
  Pace Rewrites;
  std::string Version;
  RunMetrics Metrics;
  bool Unwritten = false; ///< passes came since the last rewrite
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXTFILE_OUTPUT_H
