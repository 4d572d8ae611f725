//===- log/run/recorder.h - One run read and recorded -----------*- C++ -*-===//
//
// Reads vexmor's output (standard input, or the terminal of the vexmor it
// started) until it ends, Ctrl+C, a limit asked for, the input proves not
// to be vexmor's, or an output fails; whatever ends it, every output still
// gets the end (the summary and the chart of the passes recorded), and the
// exit status says what went wrong first. A vexmor it started is stopped
// and waited for, and how it ended is how the run ended. The verdict (the
// exit status, the summary's "Run ended", the metrics' success) is one,
// taken after every output is written: a write that fails fails the run in
// the outputs written after it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RUN_RECORDER_H
#define VEXMOR_LOG_RUN_RECORDER_H

#include "log/output/run_output.h"
#include "log/reading/stream_reader.h"
#include "log/record/counter_rate.h"
#include "log/record/pass_account.h"
#include "log/record/run_record.h"
#include "log/run/program_run.h"
#include "log/system/log_system.h"
#include "log/system/output_file.h"
#include "log/text/exit_status.h"

#include <optional>
#include <string>
#include <vector>

namespace vexmor::log {

/// The size of one read of standard input.
inline constexpr std::size_t ReadSize = 1 << 16;

/// Where the run comes from and when it ends by itself.
struct RunSource {
  int Descriptor = 0; ///< standard input, or where Child writes
  RunningProgram *Child = nullptr;
  /// Each pass's account, with Child.
  PassAccounting *Accounts = nullptr;
  OutputFile *Save = nullptr; ///< vexmor's bytes, as read (--save)
  /// Save's name, when it is a file that can be read again.
  std::string SavedPath;
  /// Where each file of the run goes, for the summary (RunEnd::Written).
  std::vector<std::string> Written;
  /// The path to run vexmor-log again by, as "Read again:" names it.
  std::string Self = "vexmor-log";
  /// Where a rate given came from, when not --tsc-mhz (a saved run).
  std::string RateSource;
  std::optional<std::uint64_t> Passes; ///< --passes
  std::optional<double> Seconds;       ///< --seconds
  /// The run must measure a pass: it publishes a figure (--textfile).
  /// --run and a limit ask for one too.
  bool Publishes = false;
};

/// How much of the program's output is kept to show, when it proves not to
/// be vexmor's: its first lines, each cut to a terminal's line.
inline constexpr std::size_t ShownLines = 5;
inline constexpr std::size_t ShownLineBytes = 160;

/// The first ShownLines lines of Bytes, escaped, each cut at ShownLineBytes.
std::vector<std::string> FirstLines(std::string_view Bytes);

/// The command that reads the stream saved at Saved again at CounterMhz,
/// with vexmor-log at Self, quoted for cmd on Windows and a POSIX shell
/// elsewhere.
std::string ReadAgainCommand(const std::string &Self, const std::string &Saved,
                             double CounterMhz, bool Windows = OnWindows);

/// How long a vexmor asked to stop may take before it is killed.
inline constexpr int StopGraceMilliseconds = 2000;

class Recorder {
public:
  /// CounterMhz: the rate given, or none to measure it.
  Recorder(double PerCycle, std::optional<double> CounterMhz,
           std::vector<RunOutput *> Into, RunSource From = {});

  /// Records the run from standard input; the exit status. Failures are
  /// said on standard error.
  int Run();

private:
  enum class Reading { Going, Ended, Stopped, Limited };
  Reading ReadPiece(std::vector<char> &Buffer);
  /// Waits for input until the --seconds limit; whether some came.
  bool InputBeforeLimit();
  Reading Taken(std::string_view Piece);
  void Take(const StreamEvent &Event);
  /// Tells the accounts a piece was read, and the pass it ends in.
  void Arrived();
  void StartAccounts();
  void Account(PassRow &Row);
  void Note(const std::string &Sentence);
  void Keep(const char *Bytes, std::size_t Size);
  /// Keeps the first bytes of the program's output, to show.
  void Began(std::string_view Piece);
  /// Shows the program's first lines, when its output is not vexmor's.
  void SayBeginning() const;
  ProgramEnd StopChild(Reading How);
  std::string Cause(Reading How) const;
  bool Bounded() const;
  /// The limit a bounded run reached or was to reach, as "Run ended"
  /// names it.
  std::string Limit() const;
  /// Whether the run ended the way it was asked to: a bounded one at its
  /// limit, any other at the end of its input or a stop.
  bool EndedAsAsked(Reading How) const;
  /// Fails the run that did not end as asked, that vexmor failed, or
  /// that measured nothing it should have.
  void Judge(Reading How, bool ProgramFailed);
  /// How the run ended, and how the program did (--run).
  std::string Ending(Reading How) const;
  /// The verdict as it stands into End: Whole and "Run ended".
  void Verdict(RunEnd &End, Reading How) const;
  double RateNow();
  void Fail(ExitStatus Status, const std::string &Sentence);
  void ForEachOutput(Status (RunOutput::*Call)());
  RunEnd EndOfRun(Reading How);
  std::string RateSource() const;

  std::optional<double> GivenMhz;
  RunSource Source;
  std::int64_t StartNanoseconds = 0; ///< the monotonic clock at Run
  std::vector<RunOutput *> Outputs;
  RunRecord Record;
  CounterRate Rate;
  StreamReader Reader;
  std::vector<StreamEvent> Events;
  /// vexmor's own failure, once seen: it stays how the run ended.
  std::optional<std::string> VexmorFailure;
  ExitStatus Outcome = Recorded;
  std::vector<std::string> Failures;
  std::string ProgramText; ///< how the program ended (--run)
  std::string FirstBytes;  ///< the program's output's start (--run)
  /// The stream's bytes fed to the reader before the piece being read.
  std::uint64_t FedBytes = 0;
  bool AccountsStarted = false;
  bool NoAccountSaid = false;
  /// The run reached its limit: the bytes after its last pass are not kept.
  bool KeptAll = false;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RUN_RECORDER_H
