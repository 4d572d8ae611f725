//===- log/run/log_options.cpp - vexmor-log's command line ----------------===//

#include "log/run/log_options.h"

#include "log/output/textfile_output.h"
#include "log/text/exit_status.h"
#include "log/text/fixed_text.h"
#include "meter/nop_kernel.h"

#include <charconv>
#include <cmath>

namespace vexmor::log {
namespace {

/// A number option's range, both ends included.
struct Range {
  double Low, High;
};

// from_chars reads without the locale and must take the whole text: "2x" stops at 'x' and fails.
// Infinities, NaN and values outside the range fail too, and Out is left as it was on failure.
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

/// The same for an option that has no value unless given.
Status ReadNumber(std::string_view Name, std::string_view Text, Range Within,
                  std::optional<double> &Out) {
  // Out is set only when the text is good; a second good value replaces the first.
  double Value = 0;
  Status Read = ReadNumber(Name, Text, Within, Value);
  if (Read.IsOk())
    Out = Value;
  return Read;
}

Status ReadPath(std::string_view Name, std::string_view Text,
                std::optional<std::string> &Out) {
  // An empty name is refused before the twice check, so "--csv=" fails here.
  if (Text.empty())
    return Status::Failed(std::string(Name) + " takes a file name, not an "
                                              "empty one");
  // The last name would win silently, and the file asked for first never
  // be written.
  if (Out)
    return Status::Failed(std::string(Name) + " is given twice (" + *Out +
                          ", " + std::string(Text) + "): it writes one file");
  Out = std::string(Text);
  return Status::Ok();
}

// from_chars for an unsigned value takes no sign, so "-5" and "+5" fail, and a value too big for
// 64 bits fails as out of range. Zero is refused too: the count runs from 1 to High.
Status ReadCount(std::string_view Name, std::string_view Text,
                 std::uint64_t High, std::optional<std::uint64_t> &Out) {
  std::uint64_t Value = 0;
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size() || Value < 1 ||
      Value > High)
    return Status::Failed(std::string(Name) +
                          " takes a whole number from 1 "
                          "to " +
                          std::to_string(High) + ", not \"" +
                          std::string(Text) + "\"");
  Out = Value;
  return Status::Ok();
}

/// The textfile's name ends in its suffix, and is more than it.
Status CheckTextfileName(std::string_view Option, std::string_view Name) {
  // The bare suffix alone is refused, as is a name that does not end in it.
  if (!Name.ends_with(TextfileSuffix) || Name == TextfileSuffix)
    return Status::Failed(
        std::string(Option) + " takes a file name ending in " +
        std::string(TextfileSuffix) + ", not \"" + std::string(Name) + "\"");
  return Status::Ok();
}

// The rows must follow WrittenFile's order, as the two checks below require. Only the textfile has
// a name check and a file check.
constexpr WrittenFileRow FileRows[] = {
    {WrittenFile::Csv, "--csv",
     "write a row per pass to FILE (- for standard output; the summary "
     "then goes to standard error)",
     nullptr, nullptr},
    {WrittenFile::Svg, "--svg", "draw a chart of the run into FILE at the end",
     nullptr, nullptr},
    {WrittenFile::Save, "--save",
     "keep vexmor's bytes in FILE as read, up to the run's last pass, and "
     "the machine, the date, the counter's rate and each pass's account "
     "in FILE.run, so that vexmor-log FILE draws the run again",
     nullptr, nullptr},
    {WrittenFile::Textfile, "--textfile",
     "write the run's metrics in Prometheus's text format to FILE (ending "
     "in .prom, for node_exporter's textfile collector), replaced whole",
     CheckTextfileName, CheckTextfile},
};
// A WrittenFile without a row, or a row too many, fails to compile.
static_assert(std::size(FileRows) == WrittenFileCount);

// Row i must hold the file whose value is i, so indexing FileRows by a WrittenFile, as FileOption
// does, finds that file's row.
constexpr bool EachFileInItsRow() {
  for (std::size_t Row = 0; Row < WrittenFileCount; ++Row)
    if (static_cast<std::size_t>(FileRows[Row].File) != Row)
      return false;
  return true;
}
static_assert(EachFileInItsRow(), "FileRows is in WrittenFile's order");

/// The name of the written file whose option is Name.
Status TakeFile(std::string_view Name, std::string_view Value,
                LogOptions &Out) {
  // The row whose option is Name: its name check comes first, then ReadPath refuses a second name
  // for the same file.
  for (const WrittenFileRow &Row : FileRows)
    if (Row.Option == Name) {
      if (Row.CheckName)
        if (Status Named = Row.CheckName(Name, Value); !Named.IsOk())
          return Named;
      return ReadPath(Name, Value, Out.Path(Row.File));
    }
  // Reached only for a name with no row in FileRows.
  return Status::Failed("not a file's option: " + std::string(Name));
}

struct OptionRow {
  std::string_view Name;
  std::string_view Value; ///< the value's name; empty for a flag
  std::string_view Help;
  /// The help on Windows, where it differs; empty where it does not.
  std::string_view WindowsHelp;
  // HelpText shows a nonzero default as " (N)", so a default of 0 cannot be shown.
  int Default; ///< shown after the help; 0 for none
  // Called with the option's name and its value, which is empty for a flag.
  Status (*Take)(std::string_view Name, std::string_view Value,
                 LogOptions &Out);
};

constexpr Range PerCycleRange = {0.01, 100};
constexpr Range CounterMhzRange = {1, 100000};
constexpr Range SecondsRange = {0.001, 1e9};
constexpr Range TextfileIntervalRange = {0.01, 86400};
// One million million passes.
constexpr std::uint64_t MostPasses = 1'000'000'000'000;

/// A written file's help on Windows, where it differs.
constexpr std::string_view WindowsFileHelp(WrittenFile File) {
  // Only the textfile's help differs; the empty view returned otherwise makes HelpText use Help.
  if (File == WrittenFile::Textfile)
    return "write the run's metrics in Prometheus's text format to FILE "
           "(ending in .prom, for windows_exporter's textfile collector), "
           "replaced whole";
  return {};
}

/// The option of a written file.
template <WrittenFile File> constexpr OptionRow FileOption() {
  // Indexing by the enum's value relies on EachFileInItsRow.
  const WrittenFileRow &Row = FileRows[static_cast<std::size_t>(File)];
  return {Row.Option, "FILE", Row.Help, WindowsFileHelp(File), 0, TakeFile};
}

// The rows' order is the order of --help and of the usage line.
constexpr OptionRow Rows[] = {
    {"--run", "",
     "start vexmor (or the PROGRAM and ARGUMENTs after the options, which "
     "may wrap it: taskset -c 1 vexmor) on a terminal of its own, and "
     "account for each pass: its time on a CPU, waiting for one, stolen by "
     "the hypervisor and the rest, its switches and migrations, and where "
     "the processor's counters open, its core cycles and instructions; "
     "without --run (vexmor | vexmor-log) there is no such account",
     "start vexmor.exe from vexmor-log's folder (or the PROGRAM and "
     "ARGUMENTs after the options) with its output on a pipe, and account "
     "for each pass (or each block of passes the pipe brings at once): its "
     "time on a CPU and the rest, as Windows tells them; without --run "
     "(vexmor | vexmor-log) there is no such account",
     0,
     [](std::string_view, std::string_view, LogOptions &Out) {
       // Once Run is set, ReadOptions takes the next "--" or non-option as the start of the
       // program's command.
       Out.Run = true;
       return Status::Ok();
     }},
    FileOption<WrittenFile::Csv>(),
    FileOption<WrittenFile::Svg>(),
    {"--per-cycle",
     "N",
     "instructions taken to retire in each core cycle, for the estimated "
     "core clock; by default the kernel's instructions per iteration",
     {},
     KernelInstructionsPerIteration,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       // Replaces the default set by DefaultOptions.
       return ReadNumber(Name, Value, PerCycleRange, Out.PerCycle);
     }},
    {"--tsc-mhz",
     "RATE",
     "the counter's rate in MHz instead of measuring it (for a stream saved "
     "earlier)",
     {},
     0,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       // Once set, the Recorder uses this rate and never measures one.
       return ReadNumber(Name, Value, CounterMhzRange, Out.CounterMhz);
     }},
    FileOption<WrittenFile::Save>(),
    {"--passes",
     "N",
     "end the run after N passes (vexmor is stopped)",
     {},
     0,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       // From 1 to MostPasses.
       return ReadCount(Name, Value, MostPasses, Out.Passes);
     }},
    {"--seconds",
     "S",
     "end the run after S seconds (vexmor is stopped)",
     {},
     0,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadNumber(Name, Value, SecondsRange, Out.Seconds);
     }},
    FileOption<WrittenFile::Textfile>(),
    {"--textfile-interval",
     "S",
     "rewrite the --textfile at most every S seconds, and at the end",
     {},
     DefaultTextfileInterval,
     [](std::string_view Name, std::string_view Value, LogOptions &Out) {
       return ReadNumber(Name, Value, TextfileIntervalRange,
                         Out.TextfileInterval);
     }},
    {"--help",
     "",
     "show this text and exit",
     {},
     0,
     [](std::string_view, std::string_view, LogOptions &Out) {
       Out.Help = true;
       return Status::Ok();
     }},
    {"--version",
     "",
     "show the version and exit",
     {},
     0,
     [](std::string_view, std::string_view, LogOptions &Out) {
       Out.Version = true;
       return Status::Ok();
     }},
};

/// The short spellings: the usual -h and -V, and Windows's /?.
struct Alias {
  std::string_view Short, Long;
  bool WindowsOnly;
};
// "/?" is matched only on Windows; elsewhere it does not begin with '-' and is taken as a saved
// stream's name.
constexpr Alias Aliases[] = {{"/?", "--help", true},
                             {"-h", "--help", false},
                             {"-V", "--version", false}};

/// The long name Argument spells, where it is a short spelling.
std::string_view Unaliased(std::string_view Argument, bool Windows) {
  // Only an exact match is an alias: "-h=x" stays as it is and is then an unknown option.
  for (const Alias &Each : Aliases)
    if (Argument == Each.Short && (Windows || !Each.WindowsOnly))
      return Each.Long;
  return Argument;
}

const OptionRow *FindRow(std::string_view Name) {
  for (const OptionRow &Row : Rows)
    if (Row.Name == Name)
      return &Row;
  return nullptr;
}

/// "--name VALUE", or "--name" for a flag.
std::string Spelled(const OptionRow &Row) {
  // "--seconds S" for a number option, "--help" for a flag.
  std::string Text(Row.Name);
  if (!Row.Value.empty())
    Text.append(" ").append(Row.Value);
  return Text;
}

/// Spelled with its short spellings before it: "-h, --help".
std::string SpelledAll(const OptionRow &Row, bool Windows) {
  std::string Text;
  // On Windows --help is spelled "/?, -h, --help"; elsewhere it is "-h, --help".
  for (const Alias &Each : Aliases)
    if (Each.Long == Row.Name && (Windows || !Each.WindowsOnly))
      Text.append(Each.Short).append(", ");
  return Text + Spelled(Row);
}

/// Takes the saved stream named as an argument.
Status TakeInput(std::string_view Argument, LogOptions &Out) {
  // A second stream is refused, and so is an empty name.
  if (Out.Input)
    return Status::Failed("reads one saved stream, not both " + *Out.Input +
                          " and " + std::string(Argument));
  if (Argument.empty())
    return Status::Failed("a saved stream's name is empty");
  Out.Input = std::string(Argument);
  return Status::Ok();
}

} // namespace

std::span<const WrittenFileRow> WrittenFiles() { return FileRows; }

LogOptions DefaultOptions() {
  // LogOptions gives PerCycle and TextfileInterval no initial value, so options should start from
  // here.
  LogOptions Out;
  Out.PerCycle = KernelInstructionsPerIteration;
  Out.TextfileInterval = DefaultTextfileInterval;
  return Out;
}

Status ReadOptions(int Count, const char *const *Arguments, LogOptions &Out,
                   bool Windows) {
  for (int I = 0; I < Count; ++I) {
    // Aliases are resolved first, so "-h" is matched as "--help", even after --run.
    const std::string_view Argument = Unaliased(Arguments[I], Windows);
    const bool Ends = Argument == "--";
    // After --run, "--" or an argument not beginning with "--" starts the command, copied as
    // given. For example, "--run taskset -c 1 vexmor" gives {taskset, -c, 1, vexmor}, and "--run
    // -- x" gives {x}.
    if (Out.Run && (Ends || !Argument.starts_with("--"))) {
      Out.Command.assign(Arguments + I + (Ends ? 1 : 0), Arguments + Count);
      break;
    }
    // Without --run, what is not an option is the saved stream: "-" is
    // standard input, and after "--" a name may begin with '-'.
    if (Ends || Argument == "-" || !Argument.starts_with("-")) {
      // A "--" at the end has no name after it.
      if (Ends && I + 1 >= Count)
        return Status::Failed("\"--\" must be followed by a saved stream's "
                              "name");
      // "-" leaves Input unset, which means standard input.
      if (Argument == "-")
        continue;
      // After "--" the next argument is taken as the name even if it begins with '-'.
      Status Taken = TakeInput(Arguments[Ends ? ++I : I], Out);
      if (!Taken.IsOk())
        return Taken;
      continue;
    }
    // Split at the first '=': "--csv=a=b" names the file "a=b".
    const std::size_t Equals = Argument.find('=');
    const std::string_view Name = Argument.substr(0, Equals);
    const OptionRow *Row = FindRow(Name);
    if (!Row)
      return Status::Failed("unknown option \"" + std::string(Argument) + "\"");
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
  // Checked once every argument is read, since a stream named before --run was taken as Input:
  // "saved --run" fails here.
  if (Out.Run && Out.Input)
    return Status::Failed("--run reads its program's output, not " +
                          *Out.Input + ": put --run before the program");
  return Status::Ok();
}

std::string UsageText() {
  std::string Options;
  for (const OptionRow &Row : Rows)
    if (Row.Name != "--run")
      Options.append(" [").append(Spelled(Row)).append("]");
  return "usage: vexmor | vexmor-log" + Options + "\n       vexmor-log" +
         Options + " SAVED-STREAM\n       vexmor-log --run" + Options +
         " [PROGRAM [ARGUMENT...]]\n";
}

std::string UsageErrorText(std::string_view Sentence) {
  return std::string(MessagePrefix) + std::string(Sentence) +
         "\nTry 'vexmor-log --help' for more information.\n";
}

/// Text in lines of at most Width columns, each after Indent blanks.
std::string Wrapped(std::string_view Text, std::size_t Indent) {
  // The width counts the indent.
  constexpr std::size_t Width = 78;
  std::string Out, Line;
  while (!Text.empty()) {
    const std::size_t Space = Text.find(' ');
    const std::string_view Word = Text.substr(0, Space);
    // A word moves to a new line when indent, line, blank and word pass 78: with indent 6, a
    // 70-column line and a 3-letter word give 80. A word longer than the width is never broken.
    if (!Line.empty() && Indent + Line.size() + 1 + Word.size() > Width) {
      Out.append(Indent, ' ').append(Line).append("\n");
      Line.clear();
    }
    Line.append(Line.empty() ? "" : " ").append(Word);
    Text.remove_prefix(Space == std::string_view::npos ? Text.size()
                                                       : Space + 1);
  }
  // The last line always ends in a line feed; an empty Text gives the indent and a line feed.
  return Out.append(Indent, ' ').append(Line).append("\n");
}

std::string HelpText(bool Windows) {
  std::string Text = UsageText();
  Text += "\nRecords a run of vexmor read from standard input or a stream "
          "saved with --save,\nor started with --run: a summary at the end, "
          "and a CSV and a chart when asked.\nWhere each pass's time went is "
          "accounted for with --run only.\n\nOptions (--name VALUE or "
          "--name=VALUE):\n";
  for (const OptionRow &Row : Rows) {
    // The Windows help is used only where a row has one.
    std::string Help(Windows && !Row.WindowsHelp.empty() ? Row.WindowsHelp
                                                         : Row.Help);
    if (Row.Default != 0)
      Help += " (" + std::to_string(Row.Default) + ")";
    Text.append("  ").append(SpelledAll(Row, Windows)).append("\n");
    Text += Wrapped(Help, 6);
  }
  Text += "\nExit status:\n";
  for (const ExitStatusRow &Row : ExitStatusRows) {
    const std::string Number = std::to_string(Row.Status);
    // Two blanks, then the number padded to five columns, so the meaning starts at column 7.
    Text += "  " + Number + std::string(5 - Number.size(), ' ');
    // Wrapped at indent 7; the first line's indent is cut off, so it sits beside the number and
    // the lines after it align under it.
    Text += Wrapped(std::string(Row.Meaning), 7).substr(7);
  }
  Text += Windows ? "See README.txt beside vexmor-log.exe.\n"
                  : "See vexmor-log(1).\n";
  return Text;
}

} // namespace vexmor::log
