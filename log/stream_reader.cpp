//===- log/stream_reader.cpp - vexmor's output, read back -----------------===//

#include "log/stream_reader.h"

#include "frame/failure_report.h"
#include "meter/console_report.h"
#include "meter/number_text.h"
#include "shared/digits.h"

#include <algorithm>

namespace vexmor::log {
namespace {

// Every item but the status line ends with these two bytes; ReadStatus instead cuts its line at
// the first CR.
constexpr std::string_view LineEnd = "\r\n";
// A report may begin in any state but Correction, so ReadItem tests these bytes first, even when
// only some of them have arrived.
constexpr std::string_view ReportStart = "Exception ";
constexpr std::string_view RuntimeErrorStart = "Runtime error ";
/// The runtime error line ends in a zero byte before its line end.
constexpr std::string_view RuntimeErrorEnd = std::string_view("\0\r\n", 3);

/// Longest items, past which an item still without its end is none: the
/// status line with its two longest figures, the correction line with the
/// longest count; a report holds a module's file name and a message of a
/// line each; the runtime error line has its words, a number and an address.
constexpr std::size_t MaxStatusLine =
    CurrentLabel.size() + AverageLabel.size() + StatusTail.size() +
    LineTrailer.size() + 2 * MaxFloatTextLength;
// An unfinished correction line longer than this cannot become one, so ReadItem fails it instead
// of waiting for more bytes.
constexpr std::size_t MaxCorrectionLine =
    CorrectionLabel.size() + MaxSignedDigits + LineEnd.size();
// The whole report, through its blank line, must fit in this many bytes before its end is found.
constexpr std::size_t MaxReport = 4096;
constexpr std::size_t MaxRuntimeErrorLine =
    RuntimeErrorLineSize + LineEnd.size();

/// Whether Pending agrees with Literal as far as both go: either may be
/// the longer.
bool Agrees(std::string_view Pending, std::string_view Literal) {
  // Only the common prefix is compared, so a piece ending in "Exc" agrees with "Exception " and
  // the reader waits; an empty Pending agrees with anything.
  const std::size_t Length = std::min(Pending.size(), Literal.size());
  return Pending.substr(0, Length) == Literal.substr(0, Length);
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

/// The first bytes of Text, with what is not printable written as escapes.
std::string Quoted(std::string_view Text) {
  // Only the first 32 bytes are quoted, so an error message stays one short line however long the
  // bad item is.
  constexpr std::size_t Shown = 32;
  std::string Out = "\"";
  for (const char C : Text.substr(0, Shown)) {
    if (C == '\r')
      Out += "\\r";
    else if (C == '\n')
      Out += "\\n";
    else if (C == '"' || C == '\\')
      Out += std::string("\\") + C;
    else if (static_cast<unsigned char>(C) < 0x20 ||
             static_cast<unsigned char>(C) >= 0x7F) {
      // Control bytes and bytes from 0x7F up are written as \x and their code in hexadecimal.
      DigitBuffer Code;
      Out += "\\x";
      Out +=
          DigitText(Code, static_cast<unsigned char>(C), Radix::Hexadecimal, 2);
    } else {
      Out += C;
    }
  }
  // The dots come after the closing quote, marking that the quoted bytes were cut.
  Out += Text.size() > Shown ? "\"..." : "\"";
  return Out;
}

/// The banner, its line end and the correction label: how the stream
/// starts.
std::string StartLines() {
  // ReadItem waits for this whole prefix before leaving Start, but then steps past only the banner
  // and its line end, so the Correction state reads the label again.
  return std::string(Banner) + std::string(LineEnd) +
         std::string(CorrectionLabel);
}

} // namespace

std::nullopt_t StreamReader::Fail(std::string_view What,
                                  std::string_view Found) {
  // Consumed advances together with Front, so it is the stream offset of the first unread byte,
  // where the bad item begins.
  std::string Where = "at byte " + std::to_string(Consumed);
  // Once passes are being read, the count of status lines already read narrows the place down,
  // e.g. "after pass 3".
  if (Now == State::Passes)
    Where += Passes == 0 ? " (after the correction line)"
                         : " (after pass " + std::to_string(Passes) + ")";
  ErrorText = "not vexmor's output: " + std::string(What) + " " + Where +
              ": found " + Quoted(Found);
  // Failed is never left: Feed and Finish return false at once from here on.
  Now = State::Failed;
  return std::nullopt;
}

bool StreamReader::CheckFigure(std::string_view Text) {
  // -?digits[MARK digits][E-?digits], or INF, -INF, NAN.
  if (Text == "INF" || Text == "-INF" || Text == "NAN")
    return true;
  // At first skips a leading minus; a lone "-" then fails because Digits needs at least one digit.
  std::size_t At = Text.substr(0, 1) == "-" ? 1 : 0;
  const auto Digits = [&] {
    const std::size_t Begin = At;
    while (At < Text.size() && IsDigit(Text[At]))
      ++At;
    return At > Begin;
  };
  if (!Digits())
    return false;
  // Any byte other than E after the first digits is taken as the decimal mark. The first figure
  // with one fixes Mark, so "12,5" followed later by "3.1" fails the second.
  if (At < Text.size() && Text[At] != 'E') {
    const char Found = Text[At++];
    if (Mark && *Mark != Found)
      return false;
    Mark = Found;
    if (!Digits())
      return false;
  }
  if (At < Text.size()) {
    ++At; // E
    if (At < Text.size() && Text[At] == '-')
      ++At;
    if (!Digits())
      return false;
  }
  // The figure must use every byte of Text; trailing bytes make it fail.
  return At == Text.size();
}

std::optional<std::size_t>
StreamReader::ReadStatus(std::vector<StreamEvent> &Events) {
  const std::string_view Line = Unread();
  // Without a CR yet, the line waits for more bytes unless it is already longer than any status
  // line can be.
  const std::size_t End = Line.find('\r');
  if (End == std::string_view::npos)
    return Line.size() > MaxStatusLine
               ? Fail("a status line without its end", Line)
               : std::optional<std::size_t>(0);
  // "Current: " A " Inst_takt: " B "cycl 6" "   \r"
  const std::string_view Body = Line.substr(0, End + 1);
  const std::size_t Average = Body.find(AverageLabel);
  const std::string Tail = std::string(StatusTail) + std::string(LineTrailer);
  // The order check on the average label keeps its end before the tail, so the average text taken
  // below cannot have a negative length.
  if (Body.substr(0, CurrentLabel.size()) != CurrentLabel ||
      Average == std::string_view::npos || Body.size() < Tail.size() ||
      Body.substr(Body.size() - Tail.size()) != Tail ||
      Average + AverageLabel.size() > Body.size() - Tail.size())
    return Fail("a line that is no status line", Body);
  const std::string_view Current =
      Body.substr(CurrentLabel.size(), Average - CurrentLabel.size());
  const std::string_view AverageText =
      Body.substr(Average + AverageLabel.size(),
                  Body.size() - Tail.size() - Average - AverageLabel.size());
  if (!CheckFigure(Current) || !CheckFigure(AverageText))
    return Fail("a status line whose figures are no numbers", Body);
  Events.push_back({StreamEvent::Kind::Status, std::string(Current),
                    std::string(AverageText)});
  // Passes counts status lines read; Fail uses it to say where a bad item came.
  ++Passes;
  return Body.size();
}

std::optional<std::size_t>
StreamReader::ReadReport(std::vector<StreamEvent> &Events) {
  // "Exception CLASS in module NAME at OFFSET.\r\n" MESSAGE "\r\n\r\n"
  const std::string_view Text = Unread();
  // A report needs three line ends: after its first line, after the message, and the blank line
  // after that. For "Exception E in module M at 1.\r\nmsg\r\n\r\n", Length covers every byte
  // through the last CR LF.
  const std::size_t FirstEnd = Text.find(LineEnd);
  const std::size_t MessageEnd =
      FirstEnd == std::string_view::npos
          ? std::string_view::npos
          : Text.find(LineEnd, FirstEnd + LineEnd.size());
  if (MessageEnd == std::string_view::npos ||
      Text.size() < MessageEnd + 2 * LineEnd.size())
    return Text.size() > MaxReport ? Fail("a report without its end", Text)
                                   : std::optional<std::size_t>(0);
  const std::size_t Length = MessageEnd + 2 * LineEnd.size();
  const std::string_view First = Text.substr(0, FirstEnd);
  // The class runs from after "Exception " to the next space, and " in module " must follow right
  // there. The first line must also end with a period.
  const std::size_t ClassEnd = First.find(' ', ReportStart.size());
  if (Text.substr(MessageEnd + LineEnd.size(), LineEnd.size()) != LineEnd ||
      ClassEnd == std::string_view::npos ||
      First.find(" in module ", ClassEnd) != ClassEnd || First.back() != '.')
    return Fail("a report that is not vexmor's", Text.substr(0, Length));
  Events.push_back(
      {StreamEvent::Kind::Report,
       std::string(
           First.substr(ReportStart.size(), ClassEnd - ReportStart.size())),
       std::string(Text.substr(FirstEnd + LineEnd.size(),
                               MessageEnd - FirstEnd - LineEnd.size()))});
  // A report ends the run; ReadItem fails any byte that comes after it.
  Now = State::Ended;
  return Length;
}

std::optional<std::size_t>
StreamReader::ReadRuntimeError(std::vector<StreamEvent> &Events) {
  // "Runtime error NNN at ADDRESS" NUL CR LF
  const std::string_view Text = Unread();
  // The end is the three bytes NUL, CR, LF together, so a CR LF without the NUL before it does not
  // end the line.
  const std::size_t End = Text.find(RuntimeErrorEnd);
  if (End == std::string_view::npos)
    return Text.size() > MaxRuntimeErrorLine
               ? Fail("a runtime error line without its end", Text)
               : std::optional<std::size_t>(0);
  // The number runs up to the next space. With no space at all, find gives npos, the number takes
  // in the NUL at End and fails the digit check.
  const std::string_view Number = Text.substr(
      RuntimeErrorStart.size(),
      Text.find(' ', RuntimeErrorStart.size()) - RuntimeErrorStart.size());
  if (Number.empty() || !std::all_of(Number.begin(), Number.end(), IsDigit))
    return Fail("a runtime error line that is not vexmor's",
                Text.substr(0, End));
  Events.push_back({StreamEvent::Kind::RuntimeError, std::string(Number), ""});
  Now = State::Ended;
  // The length taken includes the NUL, CR and LF.
  return End + RuntimeErrorEnd.size();
}

std::optional<std::size_t>
StreamReader::ReadItem(std::vector<StreamEvent> &Events) {
  const std::string_view Text = Unread();
  const bool Report = Agrees(Text, ReportStart);
  // Bytes after a report or runtime error line fail before any other check.
  if (Now == State::Ended)
    return Fail("bytes after the end of the run", Text);
  // ReadReport is called only once all of "Exception " is here; a shorter agreeing prefix returns
  // 0 to wait.
  if (Report && Now != State::Correction)
    return Text.size() < ReportStart.size() ? std::optional<std::size_t>(0)
                                            : ReadReport(Events);
  if (Now == State::Start) {
    // A runtime error line is accepted only in Start, before the banner.
    if (Agrees(Text, RuntimeErrorStart))
      return Text.size() < RuntimeErrorStart.size()
                 ? std::optional<std::size_t>(0)
                 : ReadRuntimeError(Events);
    const std::string Start = StartLines();
    // Agrees lets a partial banner wait, while a byte that differs already fails.
    if (!Agrees(Text, Start))
      return Fail("no banner at its start", Text);
    if (Text.size() < Start.size())
      return 0;
    // Returning 0 with the state changed makes Feed's loop go on to the correction line, not stop
    // as for an incomplete item.
    Front += Start.size() - CorrectionLabel.size();
    Consumed += Start.size() - CorrectionLabel.size();
    Now = State::Correction;
    return 0;
  }
  if (Now == State::Correction) {
    // "Correction: " -?digits CR LF
    const std::size_t End = Text.find(LineEnd);
    if (End == std::string_view::npos)
      return Text.size() > MaxCorrectionLine
                 ? Fail("a correction line without its end", Text)
                 : std::optional<std::size_t>(0);
    const std::string_view Value =
        Text.substr(CorrectionLabel.size(), End - CorrectionLabel.size());
    // After an optional minus at least one digit is needed; Value keeps the minus for the event.
    const std::string_view Digits =
        Value.substr(Value.substr(0, 1) == "-" ? 1 : 0);
    if (Text.substr(0, CorrectionLabel.size()) != CorrectionLabel ||
        Digits.empty() || !std::all_of(Digits.begin(), Digits.end(), IsDigit))
      return Fail("no correction line after the banner", Text.substr(0, End));
    Events.push_back({StreamEvent::Kind::Correction, std::string(Value), ""});
    Now = State::Passes;
    return End + LineEnd.size();
  }
  // In Passes only a status line or a report may follow; a partial "Cur" agrees and waits in
  // ReadStatus.
  if (!Agrees(Text, CurrentLabel))
    return Fail("a line that is neither a status line nor a report", Text);
  return ReadStatus(Events);
}

bool StreamReader::Feed(std::string_view Piece,
                        std::vector<StreamEvent> &Events) {
  if (Now == State::Failed)
    return false;
  Pending.append(Piece);
  while (Front < Pending.size()) {
    const State Before = Now;
    const std::optional<std::size_t> Used = ReadItem(Events);
    if (!Used)
      return false;
    // Zero bytes with no change of state means the item is incomplete; its bytes stay in Pending
    // for the next piece.
    if (*Used == 0 && Now == Before)
      break; // the item is not complete yet
    Front += *Used;
    Consumed += *Used;
  }
  // Read bytes are dropped once per Feed, not per item, leaving only the incomplete tail in
  // Pending.
  Pending.erase(0, Front);
  Front = 0;
  return true;
}

bool StreamReader::Finish() {
  if (Now == State::Failed)
    return false;
  // Empty input gets its own message, since there is no found text to quote.
  if (Now == State::Start && Unread().empty()) {
    ErrorText = "not vexmor's output: the input is empty";
    Now = State::Failed;
    return false;
  }
  // A stream that ends before the correction line is read is not vexmor's output.
  if (Now == State::Start || Now == State::Correction) {
    Fail("the start-up lines cut short", Unread());
    return false;
  }
  // In Passes an unfinished last item is counted as cut short, not failed; after an end Unread is
  // empty, as Feed fails later bytes.
  CutShort = Unread().size();
  Pending.clear();
  Front = 0;
  return true;
}

} // namespace vexmor::log
