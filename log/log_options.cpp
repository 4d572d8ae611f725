//===- log/log_options.cpp - vexmor-log's command line --------------------===//

#include "log/log_options.h"

#include "log/fixed_text.h"
#include "meter/nop_kernel.h"

#include <charconv>
#include <cmath>

namespace vexmor::log {
namespace {

/// A number option's range, both ends included.
struct Range {
  double Low, High;
};

Status ReadNumber(std::string_view Name, std::string_view Text, Range Within,
                  double &Out) {
  double Value = 0;
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size() ||
      !std::isfinite(Value) || Value < Within.Low || Value > Within.High)
    return Status::Failed(std::string(Name) + " takes a number from " +
                          ShortestText(Within.Low) + " to " +
                          ShortestText(Within.High) + ", not \"" +
                          std::string(Text) + "\"");
  Out = Value;
  return Status::Ok();
}

Status ReadPath(std::string_view Name, std::string_view Text,
                std::optional<std::string> &Out) {
  if (Text.empty())
    return Status::Failed(std::string(Name) + " takes a file name, not an "
                                              "empty one");
  Out = std::string(Text);
  return Status::Ok();
}

struct OptionRow {
  std::string_view Name;
  std::string_view Value; ///< the value's name; empty for a flag
  std::string_view Help;
  Status (*Take)(std::string_view Name, std::string_view Value,
                 LogOptions &Out);
};

constexpr Range PerCycleRange = {0.01, 100};
constexpr Range CounterMhzRange = {1, 100000};

constexpr OptionRow Rows[] = {
    {"--csv", "FILE",
     "write a row per pass to FILE (- for standard output; the summary "
     "then goes to standard error)",
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadPath(Name, Value, Out.CsvPath);
     }},
    {"--svg", "FILE", "draw a chart of the run into FILE at the end",
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadPath(Name, Value, Out.SvgPath);
     }},
    {"--per-cycle", "N",
     "instructions taken to retire in each core cycle, for the estimated "
     "core clock (default: the kernel's per iteration, 6)",
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadNumber(Name, Value, PerCycleRange, Out.PerCycle);
     }},
    {"--tsc-mhz", "RATE",
     "the counter's rate in MHz instead of measuring it (for a stream saved "
     "earlier)",
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       double Rate = 0;
       Status Read = ReadNumber(Name, Value, CounterMhzRange, Rate);
       if (Read.IsOk())
         Out.CounterMhz = Rate;
       return Read;
     }},
    {"--help", "", "show this text and exit",
     [](std::string_view, std::string_view, LogOptions &Out) {
       Out.Help = true;
       return Status::Ok();
     }},
    {"--version", "", "show the version and exit",
     [](std::string_view, std::string_view, LogOptions &Out) {
       Out.Version = true;
       return Status::Ok();
     }},
};

const OptionRow *FindRow(std::string_view Name) {
  for (const OptionRow &Row : Rows)
    if (Row.Name == Name)
      return &Row;
  return nullptr;
}

/// "--name VALUE", or "--name" for a flag.
std::string Spelled(const OptionRow &Row) {
  std::string Text(Row.Name);
  if (!Row.Value.empty())
    Text.append(" ").append(Row.Value);
  return Text;
}

} // namespace

LogOptions DefaultOptions() {
  LogOptions Out;
  Out.PerCycle = KernelInstructionsPerIteration;
  return Out;
}

Status ReadOptions(int Count, const char *const *Arguments, LogOptions &Out) {
  for (int I = 0; I < Count; ++I) {
    const std::string_view Argument = Arguments[I];
    const std::size_t Equals = Argument.find('=');
    const std::string_view Name = Argument.substr(0, Equals);
    const OptionRow *Row = FindRow(Name);
    if (!Row)
      return Status::Failed("unknown option \"" + std::string(Argument) +
                            "\"");
    std::string_view Value;
    if (Row->Value.empty()) {
      if (Equals != std::string_view::npos)
        return Status::Failed(std::string(Name) + " takes no value");
    } else if (Equals != std::string_view::npos) {
      Value = Argument.substr(Equals + 1);
    } else if (I + 1 < Count) {
      Value = Arguments[++I];
    } else {
      return Status::Failed(std::string(Name) + " needs " +
                            std::string(Row->Value));
    }
    Status Taken = Row->Take(Name, Value, Out);
    if (!Taken.IsOk())
      return Taken;
  }
  return Status::Ok();
}

std::string UsageText() {
  std::string Text = "usage: vexmor | vexmor-log";
  for (const OptionRow &Row : Rows)
    Text.append(" [").append(Spelled(Row)).append("]");
  return Text + "\n";
}

std::string HelpText() {
  std::string Text = UsageText();
  Text += "\nRecords a run of vexmor read from standard input: a summary at "
          "the end,\nand a CSV and a chart when asked.\n\nOptions (--name "
          "VALUE or --name=VALUE):\n";
  for (const OptionRow &Row : Rows)
    Text.append("  ").append(Spelled(Row)).append("\n      ")
        .append(Row.Help).append("\n");
  Text += "\nExit status: 0 the run was recorded; 1 vexmor-log failed (a "
          "file it cannot\nwrite); 2 the input is not vexmor's output; 64 "
          "a wrong option.\nSee vexmor-log(1).\n";
  return Text;
}

} // namespace vexmor::log
