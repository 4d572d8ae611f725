//===- tests/fuzz/log_stream_fuzzer.cpp - Any bytes for vexmor-log --------===//
//
// vexmor-log reads whatever is piped into it, in pieces that end anywhere.
// The fuzzer reads each input with the stream reader whole, and again in
// pieces, and checks that the pieces change nothing: the same events, bit
// for bit, the same verdict with the same words, the same bytes left out.
// Then the passes go through the record, the CSV's rows, the summary, the
// chart and the metrics' text, which must show no control byte and no "nan"
// or "inf", whatever the figures; with accounts made of the figures
// themselves (not a number, infinite, below 0, past any count), as --run
// would give them, the time lost, the chart's band and the accounts'
// metrics too. AddressSanitizer and UndefinedBehaviorSanitizer catch the
// rest.
//
// Input: one byte seeding the pieces' lengths, then the stream. The seed's
// two low bits pick the lengths: 0 one byte each, 1 up to 8 (empty pieces
// too), 2 up to 128 (vexmor's blocks on a pipe), 3 up to 300; its third
// bit gives the passes accounts.
//
//===----------------------------------------------------------------------===//

#include "log/output/chart_series.h"
#include "log/output/csv_output.h"
#include "log/output/run_summary.h"
#include "log/output/svg_chart.h"
#include "log/output/textfile_output.h"
#include "log/reading/stream_reader.h"
#include "log/record/run_record.h"
#include "log/text/escaped_text.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vexmor::log;

void Require(bool Holds) {
  if (!Holds)
    std::abort();
}

/// What a reader made of a stream.
struct Reading {
  std::vector<StreamEvent> Events;
  Status Verdict = Status::Ok();
  std::uint64_t CutShort = 0;
  std::optional<char> Mark;
};

/// The lengths of the pieces: xorshift32 from the seed.
class PieceLengths {
public:
  explicit PieceLengths(std::uint8_t Seed)
      : State((Seed + 1U) * 2654435761U), Mode(Seed % 4U) {}

  std::size_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    switch (Mode) {
    case 0:
      return 1;
    case 1:
      return State % 9;
    case 2:
      return 1 + State % 128;
    default:
      return 1 + State % 300;
    }
  }

private:
  std::uint32_t State;
  unsigned Mode;
};

Reading ReadWhole(std::string_view Stream) {
  Reading Out;
  StreamReader Reader;
  Out.Verdict = Reader.Feed(Stream, Out.Events);
  const Status Finished = Reader.Finish();
  // A refused stream stays refused, with the same words.
  Require(Out.Verdict.IsOk() || Finished.Text() == Out.Verdict.Text());
  Out.Verdict = Finished;
  Out.CutShort = Reader.CutShortBytes();
  Out.Mark = Reader.DecimalMark();
  return Out;
}

Reading ReadInPieces(std::string_view Stream, std::uint8_t Seed) {
  Reading Out;
  StreamReader Reader;
  PieceLengths Lengths(Seed);
  std::optional<Status> Refused;
  for (std::size_t At = 0; At < Stream.size();) {
    const std::string_view Piece = Stream.substr(At, Lengths.Next());
    At += Piece.size();
    const std::size_t EventsBefore = Out.Events.size();
    const Status Fed = Reader.Feed(Piece, Out.Events);
    if (Refused) // nothing more is read, and the refusal is repeated
      Require(!Fed.IsOk() && Fed.Text() == Refused->Text() &&
              Out.Events.size() == EventsBefore);
    else if (!Fed.IsOk())
      Refused = Fed;
  }
  Out.Verdict = Reader.Finish();
  Require(!Refused || Out.Verdict.Text() == Refused->Text());
  Out.CutShort = Reader.CutShortBytes();
  Out.Mark = Reader.DecimalMark();
  return Out;
}

bool SameFigure(const Figure &A, const Figure &B) {
  return A.Text() == B.Text() && std::bit_cast<std::uint64_t>(A.Value) ==
                                     std::bit_cast<std::uint64_t>(B.Value);
}

bool SameEvent(const StreamEvent &A, const StreamEvent &B) {
  return A.What == B.What && A.Correction == B.Correction &&
         SameFigure(A.Current, B.Current) && SameFigure(A.Average, B.Average) &&
         A.ClassName == B.ClassName && A.Message == B.Message &&
         A.RuntimeErrorNumber == B.RuntimeErrorNumber;
}

void RequireSame(const Reading &A, const Reading &B) {
  Require(A.Events.size() == B.Events.size());
  for (std::size_t I = 0; I < A.Events.size(); ++I)
    Require(SameEvent(A.Events[I], B.Events[I]));
  Require(A.Verdict.IsOk() == B.Verdict.IsOk());
  Require(A.Verdict.Text() == B.Verdict.Text());
  Require(A.CutShort == B.CutShort);
  Require(A.Mark == B.Mark);
}

/// The summary is read on a terminal: printable ASCII in lines.
bool IsShowable(const std::string &Text) {
  for (const char C : Text)
    if (C != '\n' && (C < 0x20 || C > 0x7E))
      return false;
  return true;
}

/// An account made of the pass's figures, whatever they hold: the hostile
/// numbers a broken kernel reading could give.
PassAccount MadeUpAccount(const PassRow &Row) {
  const double Current = Row.Current.Value, Average = Row.Average.Value;
  PassAccount Account;
  Account.OnCpu = Current;
  Account.Waiting = Average;
  Account.Stolen = Current - Average;
  Account.Other = -Current * Average;
  Account.Voluntary = Row.Pass;
  Account.Involuntary = std::numeric_limits<std::uint64_t>::max() - Row.Pass;
  Account.Migrations = Row.Pass * Row.Pass;
  Account.Cpu = static_cast<int>(Row.Pass % 3) - 1;
  Account.PinnedCpu = Account.Cpu;
  if (Row.Pass % 2 == 0)
    Account.Core = CoreCounts{Current * 1e9, Average * 1e9, Current};
  // As Windows tells it, some covering the pass before (which has none),
  // some more passes than there are.
  if (Row.Pass % 5 == 4 || Row.Pass % 7 == 6) {
    Account.Told = {.Waiting = false,
                    .Stolen = false,
                    .Migrations = false,
                    .Switches = Row.Pass % 2 == 0,
                    .Forced = false};
    Account.Passes = Row.Pass % 5 == 4 ? 2 : Row.Pass;
  }
  return Account;
}

/// A metrics sample's value reads back as a number, or is NaN or ±Inf.
bool IsSampleValue(const std::string &Value) {
  if (Value == "NaN" || Value == "+Inf" || Value == "-Inf")
    return true;
  char *End = nullptr;
  std::strtod(Value.c_str(), &End);
  return !Value.empty() && End == Value.c_str() + Value.size();
}

/// The metrics' text: showable, each sample's value a number.
bool IsMetricsText(const std::string &Text) {
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("#", 0) != 0 &&
        !IsSampleValue(Line.substr(Line.rfind(' ') + 1)))
      return false;
  return IsShowable(Text);
}

/// The passes through the record, the CSV, the summary, the chart and the
/// metrics.
void Record(const Reading &Read, bool Accounts) {
  constexpr double CounterMhz = 2600;
  RunRecord Record(6);
  SummaryOutput Summary(-1); // its End, which writes, is not called
  ChartSeries Current, Average;
  LostBand Band;
  RateField Rate;
  RunMetrics Metrics;
  double LastTicks = 0;
  PartsTold Told; // by every account
  RunEnd End;
  End.Record = &Record;
  End.CounterMhz = CounterMhz;
  End.RateSource = "as given (--tsc-mhz)";
  End.Ended = "the end of its output";
  End.CutShortBytes = Read.CutShort;
  for (const StreamEvent &Event : Read.Events) {
    // The report's texts reach the summary escaped, as the recorder puts them.
    if (Event.What == StreamEvent::Kind::Report)
      End.Ended = "failed: vexmor failed: " + EscapedText(Event.ClassName) +
                  ", \"" + EscapedText(Event.Message) + "\"";
    if (Event.What != StreamEvent::Kind::Status)
      continue;
    PassRow Row = Record.Add(Event.Current, Event.Average, CounterMhz);
    if (Accounts && Row.Pass % 5 != 3)
      Row.Account = MadeUpAccount(Row);
    if (Row.Account)
      Told &= Row.Account->Told;
    Require(Summary.Pass(Row).IsOk());
    const auto Ticks = static_cast<double>(Row.EndTicks);
    Current.Add(Ticks, Row.Current.Value);
    Average.Add(Ticks, Row.Average.Value);
    Band.Add(Row, LastTicks);
    LastTicks = Ticks;
    std::string CsvRow;
    AppendCsvRow(CsvRow, Row, Rate, 6);
    Require(IsShowable(CsvRow) && CsvRow.find("nan") == std::string::npos &&
            CsvRow.find("inf") == std::string::npos);
    Metrics.Add(Row, 1.5e9);
  }
  Require(IsMetricsText(MetricsText(Metrics, "1.0")));
  Require(IsShowable(SummaryText(Summary.Summarise(End), End)));
  const std::optional<double> Median = Summary.MedianFigure();
  std::optional<std::vector<BandSpan>> Spans;
  if (Band.Accounted())
    Spans = Median ? Band.Spans(*Median) : std::vector<BandSpan>();
  const std::string Svg =
      DrawChart(Current, Average,
                {"fuzzed-host", "Fuzzed processor", "2026-01-01 00:00 UTC",
                 CounterMhz, 6, Record.Passes(), Median, Told,
                 // A failed run's subtitle; not the input's text, which
                 // may spell the nan the check below looks for.
                 End.Ended.starts_with("failed: ") ? "failed: a report" : ""},
                Spans ? &*Spans : nullptr);
  Require(Svg.find("nan") == std::string::npos &&
          Svg.find("inf") == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data,
                                      std::size_t Size) {
  if (Size < 1)
    return 0;
  const std::string_view Stream(reinterpret_cast<const char *>(Data + 1),
                                Size - 1);
  const Reading Whole = ReadWhole(Stream);
  RequireSame(Whole, ReadInPieces(Stream, Data[0]));
  Record(Whole, (Data[0] & 4U) != 0);
  return 0;
}
