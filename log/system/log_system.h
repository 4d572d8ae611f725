//===- log/system/log_system.h - What log/ asks of the system ---*- C++ -*-===//
//
// The few things the portable part of vexmor-log asks of the operating
// system: clocks, the counter, standard streams and their terminal, the
// machine's names. Each side implements them through its own table of
// system calls, which tests override entry by entry (posix/system_calls.h,
// win32/system_calls.h), as SQLite's OS layer does.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_LOG_SYSTEM_H
#define VEXMOR_LOG_SYSTEM_LOG_SYSTEM_H

#include "log/text/log_status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

inline constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;

/// Whether this build runs on Windows: what vexmor-log says and takes
/// follows that system's habits there (cmd's quoting, /?, its words).
#ifdef _WIN32
inline constexpr bool OnWindows = true;
#else
inline constexpr bool OnWindows = false;
#endif

enum class Clock {
  /// Never goes back; for intervals.
  Monotonic,
  /// Not slewed by time adjustment: the counter's rate is measured on it.
  Raw,
  /// Unix time.
  Wall,
};

/// Clock's time now in nanoseconds; 0 where the clock cannot be read.
std::int64_t ClockNanoseconds(Clock Which);

/// The Raw clock's name, as the summary says what the rate was measured
/// against.
std::string_view RawClockName();

/// How a person runs a program on one CPU here, as the summary's advice
/// names it: "taskset -c N" on Linux.
std::string_view PinCommand();

/// The time-stamp counter, read as vexmor's timer reads it.
std::int64_t CounterNow();

/// Sleeps for Nanoseconds, or less when a stop is asked.
void SleepUnlessStopped(std::int64_t Nanoseconds);

/// A standard descriptor closed at start is taken by the null device, so
/// that no file of ours becomes standard output or error.
void HoldStandardDescriptors();

/// The program's arguments after its name, in UTF-8 as every name in log/
/// is: Argv's own on POSIX; on Windows the wide command line's, as the C
/// runtime's Argv holds them in the ANSI code page, where a name outside it
/// is lost.
std::vector<std::string> ProgramArguments(int Argc, char **Argv);

/// The path to run this program again by, as a printed command names it:
/// on POSIX its bare name when Argv0 has no slash (the shell found it on
/// PATH), else the file it runs from; on Windows the file it runs from.
/// Argv0 where the system cannot tell.
std::string ProgramPath(const char *Argv0);

/// Opens the file at Path (UTF-8) for ReadInput, as a saved stream named
/// on the command line is read: the descriptor, or why not.
Status OpenInput(const std::string &Path, int &Descriptor);
/// Closes what OpenInput opened.
void CloseInput(int Descriptor);

/// Writes all of Data to Descriptor (0 to 2, or one the system's side
/// opened), going on after short writes and interruptions. The bytes
/// written before a failure, and the system's error number for it (0 when
/// all went out). On POSIX a reader gone is EPIPE: SIGPIPE is blocked
/// while writing and the one the write raised taken, so one sent from
/// outside still stops the process.
struct WriteResult {
  std::size_t Written = 0;
  int Error = 0;
};
WriteResult WriteAll(int Descriptor, const void *Data, std::size_t Size);

/// Writes all of Text to Descriptor: Ok, or "Doing: the system's text".
Status WriteText(int Descriptor, std::string_view Text, std::string_view Doing);

/// What begins every line vexmor-log says on standard error.
inline constexpr std::string_view MessagePrefix = "vexmor-log: ";

/// Says Prefix, Sentence and a line feed on standard error; a failure of
/// it is not reported, as there is nowhere left to say it.
void SayOnError(std::string_view Sentence,
                std::string_view Prefix = MessagePrefix);

bool IsTerminal(int Descriptor);

/// What the terminal at Descriptor takes, as the live line asks it once at
/// its start.
struct TerminalAbilities {
  /// Terminal sequences (erasing a line, moving the cursor up): on POSIX
  /// unless TERM is unset, empty or dumb; on Windows where the console took
  /// virtual terminal processing when asked for it here, as read back.
  bool Sequences = false;
  /// Whether UTF-8 is shown as its characters: on Windows the console's
  /// output code page is 65001 or not; on POSIX none is said here, as the
  /// locale tells it.
  std::optional<bool> Utf8;
};
TerminalAbilities AskTerminal(int Descriptor);

/// The width of the terminal at Descriptor from now on, in columns (0 when
/// unknown); a change of it is told by TerminalWidthChange.
std::size_t FollowTerminalWidth(int Descriptor);

/// The terminal's new width when it changed since it was last read.
std::optional<std::size_t> TerminalWidthChange(int Descriptor);

/// Whether Descriptor is open on a regular file (a saved stream).
bool IsRegularFile(int Descriptor);

/// Waits up to Nanoseconds for Descriptor to have input, its end or an
/// error; false when the time ran out first. A stop ends the wait.
bool WaitForInput(int Descriptor, std::int64_t Nanoseconds);

/// What a read of input gave: Count bytes (0 at the end), or a failure.
struct InputRead {
  std::size_t Count = 0;
  /// The system's error number; 0 when the read did not fail.
  int Error = 0;
  /// The read was cut short by a signal: nothing was read.
  bool Interrupted = false;
  /// The far side of a pseudo-terminal has gone: its end, not a failure.
  bool HungUp = false;
};
InputRead ReadInput(int Descriptor, char *Buffer, std::size_t Size);

/// The machine's host name; empty when it has none.
std::string HostName();

/// The four registers (eax, ebx, ecx, edx) of CPUID's Leaf into Out; false
/// where the processor has no such leaf.
bool Cpuid(unsigned Leaf, unsigned Out[4]);

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_LOG_SYSTEM_H
