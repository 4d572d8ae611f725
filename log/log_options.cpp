//===- log/log_options.cpp - vexmor-log's command line --------------------===//

#include "log/log_options.h"

#include "log/exit_status.h"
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

// from_chars reads without the locale and must consume all of Text: "1e3" gives 1000, while "",
// "12x", "inf" or a value outside Within fail. A failure names the range, as in "--per-cycle takes
// a number from 0.01 to 100, not "0"", and leaves Out unchanged.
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

// Any non-empty text is accepted, "-" included; nothing here checks that the file can be written.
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
  int Default; ///< shown after the help; 0 for none
  // Take checks Value and stores it in the matching field of Out; a flag's Take ignores Value,
  // which is then empty.
  Status (*Take)(std::string_view Name, std::string_view Value,
                 LogOptions &Out);
};

constexpr Range PerCycleRange = {0.01, 100};
constexpr Range CounterMhzRange = {1, 100000};

// The order of this table is the order of the usage line and of the --help entries.
constexpr OptionRow Rows[] = {
    {"--csv", "FILE",
     "write a row per pass to FILE (- for standard output; the summary "
     "then goes to standard error)",
     0,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadPath(Name, Value, Out.CsvPath);
     }},
    {"--svg", "FILE", "draw a chart of the run into FILE at the end", 0,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadPath(Name, Value, Out.SvgPath);
     }},
    {"--per-cycle", "N",
     "instructions taken to retire in each core cycle, for the estimated "
     "core clock; by default the kernel's instructions per iteration",
     KernelInstructionsPerIteration,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadNumber(Name, Value, PerCycleRange, Out.PerCycle);
     }},
    {"--tsc-mhz", "RATE",
     "the counter's rate in MHz instead of measuring it (for a stream saved "
     "earlier)",
     0,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       // The rate goes into a local first, so that the optional CounterMhz stays empty unless a
       // valid rate was given.
       double Rate = 0;
       Status Read = ReadNumber(Name, Value, CounterMhzRange, Rate);
       if (Read.IsOk())
         Out.CounterMhz = Rate;
       return Read;
     }},
    {"--help", "", "show this text and exit", 0,
     [](std::string_view, std::string_view, LogOptions &Out) {
       Out.Help = true;
       return Status::Ok();
     }},
    {"--version", "", "show the version and exit", 0,
     [](std::string_view, std::string_view, LogOptions &Out) {
       Out.Version = true;
       return Status::Ok();
     }},
};

// Matches the whole name exactly, so abbreviations such as "--cs" are unknown.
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

// LogOptions gives PerCycle no initializer, so it is set here to the same value --help shows as
// its default.
LogOptions DefaultOptions() {
  LogOptions Out;
  Out.PerCycle = KernelInstructionsPerIteration;
  return Out;
}

// An argument's name is what precedes its first '=': "--csv=out.csv" gives "--csv" and "out.csv",
// while "--csv out.csv" takes the next argument as the value. An option given twice keeps its last
// value. Reading stops at the first error, and Out keeps whatever was taken before it.
Status ReadOptions(int Count, const char *const *Arguments, LogOptions &Out) {
  for (int I = 0; I < Count; ++I) {
    const std::string_view Argument = Arguments[I];
    const std::size_t Equals = Argument.find('=');
    const std::string_view Name = Argument.substr(0, Equals);
    const OptionRow *Row = FindRow(Name);
    // Also reached for a bare argument, since only the table's names match.
    if (!Row)
      return Status::Failed("unknown option \"" + std::string(Argument) + "\"");
    std::string_view Value;
    if (Row->Value.empty()) {
      // A flag spelled with a value, such as "--help=x", is refused rather than ignored.
      if (Equals != std::string_view::npos)
        return Status::Failed(std::string(Name) + " takes no value");
    } else if (Equals != std::string_view::npos) {
      // An empty value after '=' is passed on, and ReadPath or ReadNumber then refuses it.
      Value = Argument.substr(Equals + 1);
    } else if (I + 1 < Count) {
      // The next argument is taken whatever it looks like, so in "--csv --svg" the CSV file is
      // named "--svg".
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

// Built from the table: "usage: vexmor | vexmor-log [--csv FILE] [--svg FILE] ... [--version]".
std::string UsageText() {
  std::string Text = "usage: vexmor | vexmor-log";
  for (const OptionRow &Row : Rows)
    Text.append(" [").append(Spelled(Row)).append("]");
  return Text + "\n";
}

/// Text in lines of at most Width columns, each after Indent blanks.
std::string Wrapped(std::string_view Text, std::size_t Indent) {
  constexpr std::size_t Width = 78;
  std::string Out, Line;
  while (!Text.empty()) {
    const std::size_t Space = Text.find(' ');
    const std::string_view Word = Text.substr(0, Space);
    // A word moves to a new line when the indent, the line, a space and the word would pass 78
    // columns. A single word longer than that still gets a line of its own, since an empty Line is
    // never flushed first.
    if (!Line.empty() && Indent + Line.size() + 1 + Word.size() > Width) {
      Out.append(Indent, ' ').append(Line).append("\n");
      Line.clear();
    }
    Line.append(Line.empty() ? "" : " ").append(Word);
    // With no space left, the rest of the text is the last word and the loop ends.
    Text.remove_prefix(Space == std::string_view::npos ? Text.size()
                                                       : Space + 1);
  }
  // The last line is written even when empty, so an empty Text gives Indent blanks and a line
  // feed.
  return Out.append(Indent, ' ').append(Line).append("\n");
}

std::string HelpText() {
  std::string Text = UsageText();
  Text += "\nRecords a run of vexmor read from standard input: a summary at "
          "the end,\nand a CSV and a chart when asked.\n\nOptions (--name "
          "VALUE or --name=VALUE):\n";
  for (const OptionRow &Row : Rows) {
    std::string Help(Row.Help);
    if (Row.Default != 0)
      Help += " (" + std::to_string(Row.Default) + ")";
    // Each option's spelling stands on its own line, with its help below, wrapped and indented by
    // six.
    Text.append("  ").append(Spelled(Row)).append("\n");
    Text += Wrapped(Help, 6);
  }
  // The numbers come from the exit status constants the program exits with, so this text follows
  // them.
  Text += "\nExit status: " + std::to_string(Recorded) +
          " the run was recorded; " + std::to_string(LogFailed) +
          " vexmor-log failed (a file it\ncannot write); " +
          std::to_string(NotVexmors) + " the input is not vexmor's output; " +
          std::to_string(UsageError) + " a wrong option.\nSee vexmor-log(1).\n";
  return Text;
}

} // namespace vexmor::log
