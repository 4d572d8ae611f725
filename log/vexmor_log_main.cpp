//===- log/vexmor_log_main.cpp - vexmor-log: a run recorded ---------------===//
//
//   vexmor | vexmor-log [--csv FILE] [--svg FILE] [--per-cycle N]
//                       [--tsc-mhz RATE]
//
// Reads vexmor's output as it comes, logs each pass (as CSV when asked),
// shows a live line on a terminal, and at the end (of the input, or at the
// first Ctrl+C) writes a summary and, when asked, a chart. Exit status 0; 2
// when the input is not vexmor's; 1 when vexmor-log itself fails.
//
//===----------------------------------------------------------------------===//

#include "log/counter_rate.h"
#include "log/csv_log.h"
#include "log/fixed_text.h"
#include "log/log_system.h"
#include "log/run_record.h"
#include "log/stream_reader.h"
#include "log/svg_chart.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {
namespace {

// Printed on standard error by main, with exit status 1, whenever ReadOptions rejects the command
// line.
constexpr const char *Usage =
    "usage: vexmor | vexmor-log [--csv FILE] [--svg FILE] [--per-cycle N] "
    "[--tsc-mhz RATE]\n";

/// The shortest stretch a measured counter rate is taken over before it is
/// first used; a live run's first input comes later than that anyway.
constexpr int MinRateSpanMs = 100;

// The parsed command line: an empty path means no CSV or no chart, PerCycle defaults to 6, and an
// unset CounterMhz means the counter rate is measured against the clocks during the run.
struct Options {
  std::string CsvPath;
  std::string SvgPath;
  double PerCycle = 6;
  std::optional<double> CounterMhz;
};

// Accepts only text that from_chars reads whole as a number above zero: "6x", "0" and "-1" fail,
// and so does a NaN, because !(Value > 0) holds for it.
std::optional<double> PositiveNumber(std::string_view Text) {
  double Value = 0;
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error != std::errc() || End != Text.data() + Text.size() || !(Value > 0))
    return std::nullopt;
  return Value;
}

// Each option takes exactly one value, so arguments are read in pairs, and a later repeat of an
// option overrides an earlier one. A name without a value, an unknown name or a bad number rejects
// the whole command line.
std::optional<Options> ReadOptions(int Argc, char **Argv) {
  Options Out;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Name = Argv[I];
    // A trailing name with no value fails here before the name is even checked, so "--csv" alone
    // and an unknown name both give the usage text.
    if (I + 1 >= Argc)
      return std::nullopt;
    const std::string_view Value = Argv[++I];
    if (Name == "--csv") {
      Out.CsvPath = Value;
    } else if (Name == "--svg") {
      Out.SvgPath = Value;
    } else if (Name == "--per-cycle") {
      const auto Number = PositiveNumber(Value);
      if (!Number)
        return std::nullopt;
      Out.PerCycle = *Number;
    } else if (Name == "--tsc-mhz") {
      Out.CounterMhz = PositiveNumber(Value);
      if (!Out.CounterMhz)
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return Out;
}

class Recorder {
public:
  // Live is decided once, from whether descriptor 2 (standard error, where ShowLive writes) is a
  // terminal.
  explicit Recorder(const Options &Given)
      : Settings(Given), Record(Given.PerCycle), Live(IsTerminal(2)) {}

  int Run();

private:
  double RateNow();
  bool Take(const StreamEvent &Event);
  void ShowLive(const PassRow &Row);
  void WriteSummary(std::FILE *To, double CounterMhz);

  Options Settings;
  RunRecord Record;
  CounterRate Rate;
  StreamReader Reader;
  bool Live;
  std::FILE *Csv = nullptr;
  /// How the run ended; vexmor's own failure, once seen, stays the answer.
  std::string Ended = "the end of its output";
  bool VexmorFailed = false;
  std::string Error;
};

// A rate given with --tsc-mhz always wins. Otherwise the measured span is stretched to at least
// MinRateSpanMs by sleeping for the rest and then taking one more clock sample. For example, a
// span of 30 ms sleeps 70 ms before Rate.Megahertz is read.
double Recorder::RateNow() {
  if (Settings.CounterMhz)
    return *Settings.CounterMhz;
  const double Span = Rate.SpanSeconds() * 1000;
  if (Span < MinRateSpanMs) {
    Sleep(MinRateSpanMs - static_cast<int>(Span));
    Rate.Add(ReadClocks());
  }
  return Rate.Megahertz();
}

void Recorder::ShowLive(const PassRow &Row) {
  // "\r" returns to the start of the line and "\x1b[K" clears whatever is left of the longer
  // previous text, so each pass overwrites one line instead of scrolling.
  std::fprintf(stderr,
               "\rpass %llu  %s s  current %s  average %s  core ~%s GHz if "
               "%s instructions/cycle\x1b[K",
               static_cast<unsigned long long>(Row.Pass),
               FixedText(Row.Seconds, 1).c_str(), Row.Current.Text.c_str(),
               Row.Average.Text.c_str(),
               FixedText(Row.CoreMhz / 1000, 2).c_str(),
               FixedText(Settings.PerCycle, 0).c_str());
}

/// False when the CSV cannot be written.
bool Recorder::Take(const StreamEvent &Event) {
  // Only Status events become passes and rows. Correction is ignored, and either failure kind is
  // recorded in Ended while reading goes on.
  switch (Event.What) {
  case StreamEvent::Kind::Correction:
    return true;
  case StreamEvent::Kind::Report:
    Ended = "vexmor failed: " + Event.First + ", \"" + Event.Second + "\"";
    VexmorFailed = true;
    return true;
  case StreamEvent::Kind::RuntimeError:
    Ended = "vexmor failed at start-up: runtime error " + Event.First;
    VexmorFailed = true;
    return true;
  case StreamEvent::Kind::Status:
    break;
  }
  // Figures are parsed with the mark the reader has found in the stream, or '.' while it has none.
  const char Mark = Reader.DecimalMark().value_or('.');
  // On an early pass RateNow may sleep for up to MinRateSpanMs before the row gets its rate.
  const PassRow &Row = Record.Add(ReadFigure(Event.First, Mark),
                                  ReadFigure(Event.Second, Mark), RateNow());
  if (Live)
    ShowLive(Row);
  // Flushing each row keeps the CSV complete up to the latest pass. A print or flush failure sets
  // Error and returns false, which stops this chunk's events and also the loop in Run.
  if (Csv && (std::fprintf(Csv, "%s\n", CsvRow(Row).c_str()) < 0 ||
              std::fflush(Csv) != 0)) {
    Error = "cannot write the CSV: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

void Recorder::WriteSummary(std::FILE *To, double CounterMhz) {
  const RunSummary Summary = Summarise(Record, CounterMhz);
  std::fprintf(To, "Passes:         %zu\n", Summary.Passes);
  std::fprintf(To, "Duration:       %s s (the sum of the passes' ticks)\n",
               FixedText(Summary.Seconds, 3).c_str());
  std::fprintf(
      To, "Counter rate:   %s MHz, %s\n", FixedText(CounterMhz, 3).c_str(),
      Settings.CounterMhz ? "as given (--tsc-mhz)"
                          : ("measured against CLOCK_MONOTONIC_RAW over " +
                             FixedText(Rate.SpanSeconds(), 1) + " s")
                                .c_str());
  // Spread holds min, p5, median, p95 and max in that order. It is empty when no pass gave a
  // figure, and then those three lines are left out.
  if (!Summary.Spread.empty()) {
    std::fprintf(To,
                 "Current figure: min %s  p5 %s  median %s  p95 %s  max %s\n",
                 Summary.Spread[0].Text.c_str(), Summary.Spread[1].Text.c_str(),
                 Summary.Spread[2].Text.c_str(), Summary.Spread[3].Text.c_str(),
                 Summary.Spread[4].Text.c_str());
    std::fprintf(To, "Last average:   %s\n", Summary.LastAverage.c_str());
    std::fprintf(To,
                 "Core clock:     %s GHz, the median estimate, if %s "
                 "instructions retire per core cycle (--per-cycle)\n",
                 FixedText(Summary.MedianCoreMhz / 1000, 3).c_str(),
                 FixedText(Settings.PerCycle, 0).c_str());
  }
  std::fprintf(To, "Run ended:      %s\n", Ended.c_str());
  std::string LeftOut;
  if (Reader.CutShortBytes() > 0)
    LeftOut += "the last line, cut short (" +
               std::to_string(Reader.CutShortBytes()) + " bytes)";
  std::size_t Uncounted = 0;
  for (const PassRow &Row : Record.Rows())
    Uncounted += Row.Ticks ? 0U : 1U;
  if (Uncounted > 0)
    LeftOut += std::string(LeftOut.empty() ? "" : "; ") +
               std::to_string(Uncounted) +
               " passes from the time, their figure 0 or NAN giving no count";
  std::fprintf(To, "Left out:       %s\n",
               LeftOut.empty() ? "nothing" : LeftOut.c_str());
}

int Recorder::Run() {
  // "-" sends the CSV to standard output, and the summary then goes to standard error so the two
  // don't interleave.
  const bool CsvToOutput = Settings.CsvPath == "-";
  if (!Settings.CsvPath.empty()) {
    Csv = CsvToOutput ? stdout : std::fopen(Settings.CsvPath.c_str(), "w");
    if (!Csv || std::fprintf(Csv, "%s\n", CsvHeader) < 0 ||
        std::fflush(Csv) != 0) {
      std::fprintf(stderr, "vexmor-log: cannot write %s: %s\n",
                   Settings.CsvPath.c_str(), std::strerror(errno));
      return 1;
    }
  }
  // Installed before the first read, so a Ctrl+C during the run ends the loop through
  // ReadResult::Stopped or StopAsked and still reaches the summary.
  InstallStopHandlers();
  if (!Settings.CounterMhz)
    Rate.Add(ReadClocks());

  std::vector<StreamEvent> Events;
  static char Buffer[1 << 16];
  bool Stopped = false;
  // The loop ends at end of input, on a stop, or once Error is set by a failed read or a failed
  // CSV write.
  for (bool More = true; More && Error.empty();) {
    std::size_t Count = 0;
    switch (ReadInput(Buffer, sizeof Buffer, Count)) {
    case ReadResult::Data:
      break;
    case ReadResult::End:
      More = false;
      continue;
    case ReadResult::Stopped:
      Stopped = true;
      More = false;
      continue;
    case ReadResult::Failed:
      Error =
          "cannot read standard input: " + std::string(std::strerror(errno));
      continue;
    }
    if (!Settings.CounterMhz)
      Rate.Add(ReadClocks());
    Events.clear();
    // Events already parsed from this chunk are taken before a false result is acted on, so their
    // rows still reach the CSV before exit status 2.
    const bool Vexmors = Reader.Feed(std::string_view(Buffer, Count), Events);
    for (const StreamEvent &Event : Events)
      if (!Take(Event))
        break;
    if (!Vexmors) {
      // The live line has no newline of its own, so one is written first to put the message on a
      // line of its own.
      if (Live)
        std::fputs("\n", stderr);
      std::fprintf(stderr, "vexmor-log: %s\n", Reader.Error().c_str());
      return 2;
    }
    // Checked after each chunk as well, so a stop is honoured even while data keeps arriving.
    if (StopAsked()) {
      Stopped = true;
      More = false;
    }
  }
  if (Live && !Record.Rows().empty())
    std::fputs("\n", stderr);
  if (!Error.empty()) {
    std::fprintf(stderr, "vexmor-log: %s\n", Error.c_str());
    return 1;
  }
  // A Ctrl+C replaces "the end of its output" but never a failure vexmor itself reported.
  if (Stopped && !VexmorFailed)
    Ended = "stopped by Ctrl+C";
  // A stop before any pass is not treated as foreign input, so Ctrl+C on an empty run still gets a
  // summary.
  if (!Reader.Finish() && !(Stopped && Record.Rows().empty())) {
    std::fprintf(stderr, "vexmor-log: %s\n", Reader.Error().c_str());
    return 2;
  }

  if (!Settings.CounterMhz)
    Rate.Add(ReadClocks());
  // One final rate is computed and shared by the summary and the chart, so both show the same
  // value.
  const double FinalMhz = RateNow();
  WriteSummary(CsvToOutput ? stderr : stdout, FinalMhz);
  if (!Settings.SvgPath.empty()) {
    const std::string Failed = WriteWholeFile(
        Settings.SvgPath,
        DrawChart(Record, {ProcessorBrand(), DateNow(), FinalMhz}));
    if (!Failed.empty()) {
      std::fprintf(stderr, "vexmor-log: cannot write the chart: %s\n",
                   Failed.c_str());
      return 1;
    }
  }
  // Standard output stays open when it carried the CSV.
  if (Csv && !CsvToOutput)
    std::fclose(Csv);
  return 0;
}

} // namespace
} // namespace vexmor::log

int main(int Argc, char **Argv) {
  using namespace vexmor::log;
  const std::optional<Options> Given = ReadOptions(Argc, Argv);
  if (!Given) {
    std::fputs(Usage, stderr);
    return 1;
  }
  Recorder Run(*Given);
  return Run.Run();
}
