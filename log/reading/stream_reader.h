//===- log/reading/stream_reader.h - vexmor's output, read ------*- C++ -*-===//
//
// Reads what vexmor writes on standard output (and, with 2>&1, its failure
// report on standard error) as it arrives, in pieces of any size: on a pipe
// vexmor hands over whole 128-byte blocks, so a piece may end anywhere in a
// line. Every literal and limit comes from vexmor's own writers.
//
// The verdict never depends on where the pieces end: each item is judged
// byte by byte from its start, and a stream is refused at the first byte
// no item of vexmor's can hold there, with what was found up to that byte.
// A status line cut short by vexmor's failure (its last block lost, its
// report after it) is left out, and the report read. Where the bytes that
// refused a stream show its line ends rewritten as Windows PowerShell 5.1
// passes text between programs, the message says so and what to use; so
// does one for a stream in UTF-16, as Windows PowerShell 5.1's > saves it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_READING_STREAM_READER_H
#define VEXMOR_LOG_READING_STREAM_READER_H

#include "log/reading/pass_figures.h"
#include "log/text/log_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

struct StreamEvent {
  enum class Kind {
    Correction,   ///< the banner and the correction line
    Status,       ///< one pass's status line
    Report,       ///< a failure report: the run ended with a failure
    RuntimeError, ///< the start-up failure's line
  };
  Kind What = Kind::Status;
  std::int64_t Correction = 0;          ///< Correction
  Figure Current, Average;              ///< Status
  std::string ClassName, Message;       ///< Report, as written (not escaped)
  std::uint32_t RuntimeErrorNumber = 0; ///< RuntimeError
  /// The stream's bytes up to the end of the item: a copy of the stream cut
  /// there ends with it.
  std::uint64_t End = 0;
};

/// The failure report's fixed texts, taken from the template vexmor fills:
/// "Exception " CLASS " in module " MODULE " at " OFFSET ".\r\n" MESSAGE
/// STOP "\r\n", then a line end of its own.
struct ReportShape {
  std::string Start, BeforeModule, BeforeOffset, AfterOffset, AfterMessage;
  /// Whether the template had that shape.
  bool Known = false;
};
ReportShape ReadReportShape();

class StreamReader {
public:
  /// How far the item at the front has been judged.
  struct Verdict {
    enum class Kind { More, Done, Bad } Is = Kind::More;
    std::size_t At = 0;         ///< Done: its length; Bad: the bad byte
    const char *What = nullptr; ///< Bad: what the item should have been
  };

  StreamReader();

  /// Takes the next piece of the stream; the events it completes are added
  /// to Events. Failed once the stream proves not to be vexmor's, and for
  /// every piece after that.
  Status Feed(std::string_view Piece, std::vector<StreamEvent> &Events);

  /// The end of the stream. Bytes of a status line left incomplete are left
  /// out (CutShortBytes); anything else incomplete fails.
  Status Finish();

  /// Bytes of status lines cut short, left out.
  std::uint64_t CutShortBytes() const { return CutShort; }
  /// Whether the stream read so far ends inside a pass's line: its pass
  /// has ended, and the rest of its line comes with the next piece.
  bool EndsInsideLine() const {
    return Now == State::Passes && !Pending.empty();
  }
  /// The decimal mark of the figures, once a figure has shown one.
  std::optional<char> DecimalMark() const { return Mark; }

private:
  enum class State { Start, Correction, Passes, Ended, Failed };
  /// Reads the items of Bytes, the stream from where it has been read; the
  /// bytes of the complete ones, or nothing once it is refused.
  std::optional<std::size_t> ReadItems(std::string_view Bytes,
                                       std::vector<StreamEvent> &Events);
  Verdict ReadItem(std::string_view Item, std::vector<StreamEvent> &Events);
  Verdict ReadStart(std::string_view Item);
  Verdict ReadCorrection(std::string_view Item,
                         std::vector<StreamEvent> &Events);
  Verdict ReadStatus(std::string_view Item, std::vector<StreamEvent> &Events);
  Verdict ReadReport(std::string_view Whole, std::vector<StreamEvent> &Events);
  Verdict ReadRuntimeError(std::string_view Item,
                           std::vector<StreamEvent> &Events);
  /// Reads the figure at Item[At..] up to Stop; Done with its end.
  Verdict ReadFigureAt(std::string_view Item, std::size_t At, char Stop,
                       Figure &Out);
  /// Whether the end of a report's first line, Tail, is " at " OFFSET Dot.
  bool ModuleLineEnds(std::string_view Tail, std::string_view Dot) const;
  /// Where a report starts inside a status line refused at Bad, if it does.
  std::optional<std::size_t> ReportAfterCut(std::string_view Item,
                                            std::size_t Bad) const;
  /// Whether the bytes that refused the stream show its line ends
  /// rewritten as Windows PowerShell 5.1 passes text between programs.
  bool ShowsRewrittenLineEnds(std::string_view Item,
                              const Verdict &Refusal) const;
  Status Fail(std::string_view Item, const Verdict &Refusal);

  ReportShape Report;
  State Now = State::Start;
  /// An incomplete item's bytes, held until the rest comes.
  std::string Pending;
  std::uint64_t Consumed = 0; ///< bytes of the stream before Pending
  std::uint64_t Passes = 0;
  std::uint64_t CutShort = 0;
  std::optional<char> Mark;
  Status Refused = Status::Ok();
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_READING_STREAM_READER_H
