//===- log/text/exit_status.h - How vexmor-log's run came out ---*- C++ -*-===//

#ifndef VEXMOR_LOG_TEXT_EXIT_STATUS_H
#define VEXMOR_LOG_TEXT_EXIT_STATUS_H

namespace vexmor::log {

/// vexmor-log's exit statuses.
enum ExitStatus : int {
  Recorded = 0,   ///< the run was recorded
  LogFailed = 1,  ///< vexmor-log could not do its part
  NotVexmors = 2, ///< the input is not vexmor's output
  /// A run asked to measure (--run, --seconds, --passes) measured no pass:
  /// none came, or none of a positive finite figure.
  NoPass = 3,
  UsageError = 64 ///< a wrong option (sysexits' EX_USAGE)
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXT_EXIT_STATUS_H
