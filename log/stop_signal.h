//===- log/stop_signal.h - Ctrl+C ends the run, not the record --*- C++ -*-===//
//
// The first Ctrl+C (SIGINT, or SIGTERM) asks the run to end: a blocked read
// returns, and the summary and the chart are still written. A second ends
// the process at once, as the user then wants. A signal vexmor-log was
// started with ignored (a background job's SIGINT) stays ignored.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_STOP_SIGNAL_H
#define VEXMOR_LOG_STOP_SIGNAL_H

namespace vexmor::log {

/// The exit status of the second Ctrl+C: 128 + SIGINT, as a shell says.
inline constexpr int SecondStopStatus = 130;

void InstallStopHandlers();
bool StopAsked();

} // namespace vexmor::log

#endif // VEXMOR_LOG_STOP_SIGNAL_H
