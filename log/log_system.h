//===- log/log_system.h - What vexmor-log asks of the system ----*- C++ -*-===//
//
// The companion's own few needs of the operating system (Linux): the
// clocks, standard input, Ctrl+C, the processor's name and the date, and
// writing a file whole. vexmor's layers are not changed for it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_LOG_SYSTEM_H
#define VEXMOR_LOG_LOG_SYSTEM_H

#include "log/counter_rate.h"

#include <cstddef>
#include <string>

namespace vexmor::log {

/// The counter and CLOCK_MONOTONIC_RAW, read together.
ClockReading ReadClocks();

/// Sleeps (does not spin) for Milliseconds.
void Sleep(int Milliseconds);

/// The first Ctrl+C (SIGINT, or SIGTERM) asks the run to end, and makes a
/// blocked read return; a second ends the process at once.
void InstallStopHandlers();
bool StopAsked();

enum class ReadResult { Data, End, Stopped, Failed };
/// Reads what standard input has, up to Size bytes, into Buffer.
ReadResult ReadInput(char *Buffer, std::size_t Size, std::size_t &Read);

bool IsTerminal(int Descriptor);

/// The processor's brand string, from CPUID; "an unnamed processor" when
/// it has none.
std::string ProcessorBrand();

/// The date and time now, in UTC: "2026-12-12 18:10 UTC".
std::string DateNow();

/// Writes Text to Path by way of a temporary file beside it, renamed over
/// Path at the end, so that no reader sees half of it. An error's text, or
/// empty.
std::string WriteWholeFile(const std::string &Path, const std::string &Text);

} // namespace vexmor::log

#endif // VEXMOR_LOG_LOG_SYSTEM_H
