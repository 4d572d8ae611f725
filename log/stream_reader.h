//===- log/stream_reader.h - vexmor's output, read back ---------*- C++ -*-===//
//
// Reads what vexmor writes on standard output (and, with 2>&1, its failure
// report on standard error) as it arrives, in pieces of any size: on a pipe
// vexmor hands over whole 128-byte blocks, so a piece may end anywhere in a
// line. Each complete item becomes an event; what could not be vexmor's
// ends the reading with an error that says what was found and where.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_STREAM_READER_H
#define VEXMOR_LOG_STREAM_READER_H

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
  /// Correction: the correction's text. Status: the current figure's text.
  /// Report: the class. RuntimeError: the number.
  std::string First;
  /// Status: the average figure's text. Report: the message.
  std::string Second;
};

class StreamReader {
public:
  /// Takes the next piece of the stream; the events it completes are added
  /// to Events. False, with Error set, once the stream proves not to be
  /// vexmor's (and for every piece after that).
  bool Feed(std::string_view Piece, std::vector<StreamEvent> &Events);

  /// The end of the stream. False, with Error set, when it held nothing.
  /// Bytes of an item left incomplete are left out (CutShortBytes).
  bool Finish();

  /// What was found and where, for a stream that is not vexmor's.
  const std::string &Error() const { return ErrorText; }
  /// Bytes of an incomplete last item, left out at the end.
  std::size_t CutShortBytes() const { return CutShort; }
  /// The decimal mark of the figures, once a figure has shown one.
  std::optional<char> DecimalMark() const { return Mark; }

private:
  enum class State { Start, Correction, Passes, Ended, Failed };
  /// Reads one item from the front of Pending: its length, 0 when it is not
  /// complete yet, or nullopt (with the error set) when it cannot be one.
  std::optional<std::size_t> ReadItem(std::vector<StreamEvent> &Events);
  std::optional<std::size_t> ReadStatus(std::vector<StreamEvent> &Events);
  std::optional<std::size_t> ReadReport(std::vector<StreamEvent> &Events);
  std::optional<std::size_t> ReadRuntimeError(std::vector<StreamEvent> &Events);
  bool CheckFigure(std::string_view Text);
  std::nullopt_t Fail(std::string_view What, std::string_view Found);

  std::string_view Unread() const {
    return std::string_view(Pending).substr(Front);
  }

  State Now = State::Start;
  /// Bytes taken and not read yet, from Front on.
  std::string Pending;
  std::size_t Front = 0;
  std::uint64_t Consumed = 0; ///< bytes of the stream before Pending
  std::uint64_t Passes = 0;
  std::size_t CutShort = 0;
  std::optional<char> Mark;
  std::string ErrorText;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_STREAM_READER_H
