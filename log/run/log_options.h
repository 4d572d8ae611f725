//===- log/run/log_options.h - vexmor-log's command line --------*- C++ -*-===//
//
// One table holds every option: its name, its value's name, its help text,
// and how its value is checked and kept. --help, the usage line and the
// parser are all made from it. "--name value" and "--name=value" are the
// same; numbers are read without the locale, must be finite and within
// their range, and are shown as given.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RUN_LOG_OPTIONS_H
#define VEXMOR_LOG_RUN_LOG_OPTIONS_H

#include "log/system/log_system.h"
#include "log/text/log_status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

struct OutputTarget;

/// The files vexmor-log writes, each named by an option.
enum class WrittenFile : std::size_t { Csv, Svg, Save, Textfile };
inline constexpr std::size_t WrittenFileCount = 4;

/// One row per written file, which the option table, the checks before the
/// run and main's writers all read: adding a file is adding a row here.
struct WrittenFileRow {
  WrittenFile File;
  std::string_view Option;
  std::string_view Help;
  /// What the option asks of the file's name, if anything.
  Status (*CheckName)(std::string_view Option, std::string_view Name);
  /// What the output asks of its file beyond CheckTarget, if anything.
  Status (*CheckFile)(const OutputTarget &Target);
};

/// The rows, in WrittenFile's order, the order the files are checked in.
std::span<const WrittenFileRow> WrittenFiles();

struct LogOptions {
  /// Each written file's name, by WrittenFile; none where it is not asked.
  std::array<std::optional<std::string>, WrittenFileCount> Paths;
  double PerCycle;
  std::optional<double> CounterMhz;
  double TextfileInterval;
  std::optional<std::uint64_t> Passes;
  std::optional<double> Seconds;
  /// --run: the program and its arguments; empty for the default vexmor.
  bool Run = false;
  std::vector<std::string> Command;
  /// The saved stream named as an argument, read as standard input is.
  std::optional<std::string> Input;
  bool Help = false;
  bool Version = false;

  std::optional<std::string> &Path(WrittenFile File) {
    return Paths[static_cast<std::size_t>(File)];
  }
  const std::optional<std::string> &Path(WrittenFile File) const {
    return Paths[static_cast<std::size_t>(File)];
  }
};

/// The defaults: no files, the kernel's instructions per iteration.
LogOptions DefaultOptions();

/// Reads the arguments after the program's name. After --run, the first
/// argument that is not an option (or the one after "--") is the program,
/// and all after it are its own; without --run it is the saved stream to
/// read. -h and -V are --help and --version, and on Windows /? is --help.
/// A usage error is Failed with what was wrong.
Status ReadOptions(int Count, const char *const *Arguments, LogOptions &Out,
                   bool Windows = OnWindows);

/// The text of --help, ending in a line feed, in the words of Windows or
/// of a POSIX system.
std::string HelpText(bool Windows = OnWindows);
/// The usage lines, ending in a line feed.
std::string UsageText();
/// What is said of a usage error: one line naming it, one pointing to
/// --help.
std::string UsageErrorText(std::string_view Sentence);

} // namespace vexmor::log

#endif // VEXMOR_LOG_RUN_LOG_OPTIONS_H
