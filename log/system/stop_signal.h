//===- log/system/stop_signal.h - Ctrl+C ends the run -----------*- C++ -*-===//
//
// The first stop asks the run to end: a blocked read returns, and the
// summary and the chart are still written. On POSIX a stop is a signal
// (Ctrl+C's SIGINT, SIGTERM, a hang-up's SIGHUP or a SIGPIPE sent to
// vexmor-log), and one vexmor-log was started with ignored (a background
// job's SIGINT, nohup's SIGHUP) stays ignored; on Windows it is a console's
// control event (Ctrl+C, Ctrl+Break, the console closed, a log-off, a
// shut-down). Reading a pipe, a second ends the process at once, as the
// user then wants. With --run, a second only hurries the end: the run's
// processes are killed at once, and never left running.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_STOP_SIGNAL_H
#define VEXMOR_LOG_SYSTEM_STOP_SIGNAL_H

#include "log/text/exit_status.h"

#include <string>

namespace vexmor::log {

/// The exit status of the second Ctrl+C.
inline constexpr int SecondStopStatus = SecondStop;

/// Takes the stop signals; Run: vexmor-log started the program, and a
/// second stop must not end vexmor-log before it has ended the program.
void InstallStopHandlers(bool Run);
bool StopAsked();
/// Whether the first stop was Ctrl+C; true before one.
bool StopByCtrlC();
/// The first stop, as "stopped by" names it ("SIGTERM", "Ctrl+Break").
std::string StopName();
/// The stops so far, up to a few.
int Stops();

/// With --run, on POSIX: Ctrl+Z (SIGTSTP) calls Hold(true), then stops
/// vexmor-log as SIGTSTP's default does, and once it is resumed (SIGCONT,
/// the shell's fg or bg) calls Hold(false), so that the run's processes
/// stop and go on with it, as a shell's job. Hold runs in the signal
/// handler: it may do only what a handler may. A SIGTSTP vexmor-log was
/// started with ignored stays ignored; nullptr holds nothing.
void HoldRunOnSuspend(void (*Hold)(bool Stop));

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_STOP_SIGNAL_H
