//===- log/text/exit_status.h - How vexmor-log's run came out ---*- C++ -*-===//
//
// The exit status is the run's one verdict: 0 exactly when the run was
// recorded whole, as the metrics' vexmor_run_success 1 and the summary's
// "Run ended" without "failed" say it. --help and the manual list them
// from here.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_TEXT_EXIT_STATUS_H
#define VEXMOR_LOG_TEXT_EXIT_STATUS_H

#include <span>
#include <string_view>

namespace vexmor::log {

/// vexmor-log's exit statuses.
enum ExitStatus : int {
  Recorded = 0,   ///< the run was recorded whole
  LogFailed = 1,  ///< vexmor-log could not do its part
  NotVexmors = 2, ///< the input is not vexmor's output
  /// A run asked to measure (--run, --seconds, --passes) measured no pass:
  /// none came, or none of a positive finite figure.
  NoPass = 3,
  /// The run failed: vexmor failed (its failure report, a signal that
  /// ended it, a status other than 0, before vexmor-log stopped it), or a
  /// bounded run ended before its limit (its input ended, or a stop).
  RunFailed = 4,
  UsageError = 64, ///< a wrong option (sysexits' EX_USAGE)
  /// A second Ctrl+C while reading a pipe: 128 + SIGINT, as a shell says.
  SecondStop = 130,
};

/// An exit status and what it means, as --help says it.
struct ExitStatusRow {
  ExitStatus Status;
  std::string_view Meaning;
};

/// Every exit status, in order.
constexpr ExitStatusRow ExitStatusRows[] = {
    {Recorded, "the run was recorded whole"},
    {LogFailed, "vexmor-log failed (a file it cannot write)"},
    {NotVexmors, "the input is not vexmor's output"},
    {NoPass, "the run measured no pass"},
    {RunFailed, "the run failed: vexmor failed (its failure report, a "
                "signal, a status other than 0), or a bounded run ended "
                "before its limit"},
    {UsageError, "a wrong option"},
    {SecondStop, "a second Ctrl+C ended vexmor-log at once"},
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXT_EXIT_STATUS_H
