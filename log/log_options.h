//===- log/log_options.h - vexmor-log's command line ------------*- C++ -*-===//
//
// One table holds every option: its name, its value's name, its help text,
// and how its value is checked and kept. --help, the usage line and the
// parser are all made from it. "--name value" and "--name=value" are the
// same; numbers are read without the locale, must be finite and within
// their range, and are shown as given.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_LOG_OPTIONS_H
#define VEXMOR_LOG_LOG_OPTIONS_H

#include "log/log_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

struct LogOptions {
  std::optional<std::string> CsvPath;
  std::optional<std::string> SvgPath;
  double PerCycle;
  std::optional<double> CounterMhz;
  std::optional<std::string> SavePath;
  std::optional<std::string> TextfilePath;
  double TextfileInterval;
  std::optional<std::uint64_t> Passes;
  std::optional<double> Seconds;
  /// --run: the program and its arguments; empty for the default vexmor.
  bool Run = false;
  std::vector<std::string> Command;
  bool Help = false;
  bool Version = false;
};

/// The defaults: no files, the kernel's instructions per iteration.
LogOptions DefaultOptions();

/// Reads the arguments after the program's name. After --run, the first
/// argument that is not an option (or the one after "--") is the program,
/// and all after it are its own. A usage error is Failed with what was
/// wrong.
Status ReadOptions(int Count, const char *const *Arguments, LogOptions &Out);

/// The text of --help, ending in a line feed.
std::string HelpText();
/// The usage line, ending in a line feed.
std::string UsageText();

} // namespace vexmor::log

#endif // VEXMOR_LOG_LOG_OPTIONS_H
