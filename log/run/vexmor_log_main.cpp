//===- log/run/vexmor_log_main.cpp - vexmor-log: a run recorded -----------===//
//
//   vexmor | vexmor-log [OPTION...]
//   vexmor-log [OPTION...] SAVED-STREAM
//   vexmor-log [OPTION...] --run [PROGRAM [ARGUMENT...]]
//
// Start-up in order: standard descriptors made safe, the options read, the
// files checked (before the run, not after hours of it), the outputs
// opened, Ctrl+C taken, vexmor started (--run); then the run.
//
//===----------------------------------------------------------------------===//

#include "log/output/chart_output.h"
#include "log/output/csv_output.h"
#include "log/output/live_line.h"
#include "log/output/run_summary.h"
#include "log/output/textfile_output.h"
#include "log/run/log_options.h"
#include "log/run/program_run.h"
#include "log/run/recorder.h"
#include "log/run/saved_run.h"
#include "log/system/log_system.h"
#include "log/system/stop_signal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

int Say(int Descriptor, const std::string &Text, int Status) {
  const vexmor::log::Status Wrote = WriteText(Descriptor, Text, "cannot write");
  if (Wrote.IsOk())
    return Status;
  SayOnError(Wrote.Text());
  return LogFailed;
}

/// Says the failure on standard error; the exit status of a failed run.
int Failed(const Status &Why) {
  return Say(2, std::string(MessagePrefix) + Why.Text() + "\n", LogFailed);
}

/// Said at once when the input is a terminal: a user who typed vexmor-log
/// alone learns what it waits for. It then waits all the same, as the
/// terminal may be a serial line from the machine that runs vexmor.
constexpr const char *WaitingHint =
    OnWindows ? "reading vexmor's output from standard input (a console): "
                "pipe vexmor into it (vexmor | vexmor-log), or use --run to "
                "start vexmor itself; Ctrl+C ends the run\n"
              : "reading vexmor's output from standard input (a terminal): "
                "pipe vexmor into it (vexmor | vexmor-log), or use --run to "
                "start vexmor "
                "itself; Ctrl+C ends the run\n";

int UsageFailure(const std::string &Sentence) {
  return Say(2, UsageErrorText(Sentence), UsageError);
}

/// Reads the whole of a small file, such as a saved stream's .run; none
/// where it cannot be opened or read.
std::optional<std::string> ReadSmallFile(const std::string &Path) {
  int Descriptor = -1;
  if (!OpenInput(Path, Descriptor).IsOk())
    return std::nullopt;
  std::string Text;
  std::vector<char> Buffer(ReadSize);
  for (;;) {
    const InputRead Got = ReadInput(Descriptor, Buffer.data(), Buffer.size());
    if (Got.Error != 0 || Got.Interrupted) {
      CloseInput(Descriptor);
      return std::nullopt;
    }
    if (Got.Count == 0)
      break;
    Text.append(Buffer.data(), Got.Count);
  }
  CloseInput(Descriptor);
  return Text;
}

/// The run kept beside the saved stream at Path, where there is one; a
/// failure where it is there but cannot be read.
Status ReadRunBeside(const std::string &Path, std::optional<SavedRun> &Out) {
  const std::string Beside = Path + std::string(SavedRunSuffix);
  const std::optional<std::string> Text = ReadSmallFile(Beside);
  if (!Text)
    return Status::Ok(); // a stream saved alone, or by an earlier version
  Status Read = ReadSavedRun(*Text, Out.emplace());
  if (!Read.IsOk())
    return Status::Failed(Beside + " is not a saved run's: " + Read.Text());
  return Status::Ok();
}

/// The written files' targets, by WrittenFile.
struct Targets {
  std::array<std::optional<OutputTarget>, WrittenFileCount> Of;
  /// The run --save keeps beside a file it saves in.
  std::optional<OutputTarget> SavedRun;

  const std::optional<OutputTarget> &operator[](WrittenFile File) const {
    return Of[static_cast<std::size_t>(File)];
  }
};

/// The files checked before the run; a failure's exit status, or none.
std::optional<int> CheckTargets(const LogOptions &Options, Targets &Out) {
  const std::span<const WrittenFileRow> Files = WrittenFiles();
  for (const WrittenFileRow &File : Files) {
    const std::optional<std::string> &Path = Options.Path(File.File);
    if (!Path)
      continue;
    std::optional<OutputTarget> &Target =
        Out.Of[static_cast<std::size_t>(File.File)];
    Status Checked = CheckTarget(File.Option, *Path, Target.emplace());
    if (Checked.IsOk() && File.CheckFile)
      Checked = File.CheckFile(*Target);
    if (!Checked.IsOk())
      return Failed(Checked);
  }
  for (std::size_t A = 0; A < Files.size(); ++A)
    for (std::size_t B = A + 1; B < Files.size(); ++B)
      if (Out.Of[A] && Out.Of[B] && SameTarget(*Out.Of[A], *Out.Of[B]))
        return UsageFailure(std::string(Files[A].Option) + " and " +
                            std::string(Files[B].Option) +
                            " name the same file");
  const std::optional<OutputTarget> &Saved = Out[WrittenFile::Save];
  if (!Saved || Saved->Kind != TargetKind::Replaced)
    return std::nullopt;
  const std::string Path = Saved->Path + std::string(SavedRunSuffix);
  if (Status Checked = CheckTarget("--save", Path, Out.SavedRun.emplace());
      !Checked.IsOk())
    return Failed(Checked);
  for (std::size_t File = 0; File < Files.size(); ++File)
    if (Out.Of[File] && SameTarget(*Out.Of[File], *Out.SavedRun))
      return UsageFailure(std::string(Files[File].Option) +
                          " names the file --save keeps its run in, " + Path);
  return std::nullopt;
}

/// Where each file goes, as the summary says it: "the CSV: run.csv".
std::vector<std::string> WrittenFiles(const Targets &Files) {
  constexpr std::pair<WrittenFile, const char *> Named[] = {
      {WrittenFile::Csv, "the CSV"},
      {WrittenFile::Svg, "the chart"},
      {WrittenFile::Textfile, "the metrics"},
      {WrittenFile::Save, "the saved stream"}};
  std::vector<std::string> Out;
  for (const auto &[File, Name] : Named)
    if (const std::optional<OutputTarget> &Target = Files[File])
      Out.push_back(std::string(Name) + ": " +
                    (Target->Kind == TargetKind::StandardOutput
                         ? std::string("standard output")
                         : Target->Path));
  return Out;
}

int Record(const LogOptions &Options, const Targets &Files,
           const std::string &Self) {
  // A saved stream named: read as standard input would be, its run from
  // the .run beside it.
  std::optional<SavedRun> Saved;
  int Input = 0;
  if (Options.Input) {
    if (Status Read = ReadRunBeside(*Options.Input, Saved); !Read.IsOk())
      return Failed(Read);
    if (Status Opened = OpenInput(*Options.Input, Input); !Opened.IsOk())
      return Failed(Opened);
  }
  // A file on standard output moves the summary to standard error (the
  // textfile is never there: CheckTextfile).
  bool OutputTaken = false;
  for (const std::optional<OutputTarget> &File : Files.Of)
    OutputTaken |= File && File->Kind == TargetKind::StandardOutput;
  std::vector<RunOutput *> Outputs;
  std::optional<LiveLine> Live;
  if (IsTerminal(2))
    Outputs.push_back(&Live.emplace(2, Options.PerCycle,
                                    GlyphsOfLocale(std::getenv("LC_ALL"),
                                                   std::getenv("LC_CTYPE"),
                                                   std::getenv("LANG"))));
  CsvOutput Csv(Options.PerCycle);
  if (Files[WrittenFile::Csv]) {
    Status Began = Csv.Begin(*Files[WrittenFile::Csv]);
    if (!Began.IsOk())
      return Failed(Began);
    Outputs.push_back(&Csv);
  }
  // The verdict is taken again before each output's end: the summary
  // says a chart that failed, and the metrics, last, any failure.
  const int SummaryTo = OutputTaken ? 2 : 1;
  SummaryOutput Summary(SummaryTo, IsTerminal(SummaryTo)
                                       ? FollowTerminalWidth(SummaryTo)
                                       : SummaryColumns);
  std::optional<ChartOutput> Chart;
  if (Files[WrittenFile::Svg])
    Outputs.push_back(
        &Chart.emplace(*Files[WrittenFile::Svg], &Summary,
                       Saved ? std::optional(Saved->Machine) : std::nullopt));
  Outputs.push_back(&Summary);
  std::optional<TextfileOutput> Textfile;
  if (Files[WrittenFile::Textfile])
    Outputs.push_back(
        &Textfile.emplace(*Files[WrittenFile::Textfile],
                          TextfileWriting{Options.TextfileInterval,
                                          !Options.Passes && !Options.Seconds,
                                          VEXMOR_VERSION, Options.PerCycle},
                          &Summary));
  RunSource Source;
  Source.Descriptor = Input;
  Source.Self = Self;
  Source.Passes = Options.Passes;
  Source.Seconds = Options.Seconds;
  Source.Publishes = Files[WrittenFile::Textfile].has_value();
  Source.Written = WrittenFiles(Files);
  OutputFile Save;
  if (Files[WrittenFile::Save]) {
    Status Opened = Save.Open(*Files[WrittenFile::Save]);
    if (!Opened.IsOk())
      return Failed(Opened);
    Source.Save = &Save;
    if (Files[WrittenFile::Save]->Kind == TargetKind::Replaced)
      Source.SavedPath = Files[WrittenFile::Save]->Path;
  }
  std::optional<SavedRunOutput> SavedRunFile;
  if (const std::optional<OutputTarget> &Beside = Files.SavedRun) {
    // Before the summary: a failure to keep it is the run's.
    const std::string &Stream = Files[WrittenFile::Save]->Name;
    if (Status Began = SavedRunFile.emplace(*Beside, Stream).Begin();
        !Began.IsOk())
      return Failed(Began);
    Outputs.insert(std::find(Outputs.begin(), Outputs.end(), &Summary),
                   &*SavedRunFile);
  }
  // Before the hint: the Ctrl+C it names ends the run.
  InstallStopHandlers(Options.Run);
  if (!Options.Run && !Options.Input && IsTerminal(0) &&
      Say(2, std::string(MessagePrefix) + WaitingHint, Recorded) != Recorded)
    return LogFailed;
  std::unique_ptr<RunningProgram> Program;
  std::unique_ptr<PassAccounting> Accounts;
  if (Options.Run) {
    Status Started = StartProgram(Options.Command, Program, Accounts);
    if (!Started.IsOk())
      return Failed(Started);
    Source.Descriptor = Program->Output();
    Source.Child = Program.get();
    Source.Accounts = Accounts.get();
  }
  std::optional<double> CounterMhz = Options.CounterMhz;
  std::optional<AccountsFromSave> Accounted;
  if (Saved) {
    if (!CounterMhz) {
      CounterMhz = Saved->CounterMhz;
      Source.RateSource =
          "as recorded (" + *Options.Input + std::string(SavedRunSuffix) + ")";
    }
    Outputs = {
        &Accounted.emplace(std::move(Saved->Accounts), std::move(Outputs))};
  }
  Recorder Run(Options.PerCycle, CounterMhz, std::move(Outputs),
               std::move(Source));
  return Run.Run();
}

} // namespace
} // namespace vexmor::log

int main(int Argc, char **Argv) {
  using namespace vexmor::log;
  HoldStandardDescriptors();
  LogOptions Options = DefaultOptions();
  const std::vector<std::string> Arguments = ProgramArguments(Argc, Argv);
  std::vector<const char *> Words;
  Words.reserve(Arguments.size());
  for (const std::string &Argument : Arguments)
    Words.push_back(Argument.c_str());
  const Status Read =
      ReadOptions(static_cast<int>(Words.size()), Words.data(), Options);
  if (!Read.IsOk())
    return UsageFailure(Read.Text());
  if (Options.Help)
    return Say(1, HelpText(), Recorded);
  if (Options.Version)
    return Say(1, "vexmor-log " VEXMOR_VERSION "\n", Recorded);
  Targets Files;
  if (const std::optional<int> Failed = CheckTargets(Options, Files))
    return *Failed;
  return Record(Options, Files, ProgramPath(Argc > 0 ? Argv[0] : nullptr));
}
