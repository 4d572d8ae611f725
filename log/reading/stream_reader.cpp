//===- log/reading/stream_reader.cpp - vexmor's output, read back ---------===//

#include "log/reading/stream_reader.h"

#include "frame/failure_report.h"
#include "log/text/escaped_text.h"
#include "meter/console_report.h"
#include "meter/number_text.h"
#include "meter/output_stream.h"
#include "shared/digits.h"
#include "shared/message_texts.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vexmor::log {
namespace {

using Verdict = StreamReader::Verdict;
using VerdictKind = Verdict::Kind;

// A default Verdict is More: the item needs bytes that have not come yet. Done carries the item's
// length. Bad carries the index of the refusing byte and what was expected there.
Verdict More() { return {}; }
Verdict Done(std::size_t Length) { return {VerdictKind::Done, Length}; }
Verdict Bad(std::size_t At, const char *What) {
  return {VerdictKind::Bad, At, What};
}

/// Item[At..] against Literal, as far as the item goes.
Verdict MatchLiteral(std::string_view Item, std::size_t At,
                     std::string_view Literal, const char *What) {
  // Bytes are compared one by one, so a refusal names the first byte that differs. An item that
  // ends before the literal does is More, not Bad: with Literal "abc", "ab" waits for more while
  // "ax" is refused at 1.
  for (std::size_t I = 0; I < Literal.size(); ++I) {
    if (At + I >= Item.size())
      return More();
    if (Item[At + I] != Literal[I])
      return Bad(At + I, What);
  }
  return Done(At + Literal.size());
}

/// A new event of kind What at the end of Events.
StreamEvent &Emit(std::vector<StreamEvent> &Events, StreamEvent::Kind What) {
  // The reference is to the vector's last element, so it stays good only until the next event is
  // added; each caller fills it before emitting again.
  Events.emplace_back().What = What;
  return Events.back();
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
// Only upper-case hexadecimal counts, so a lower-case digit in an address or offset is refused.
bool IsUpperHex(char C) { return IsDigit(C) || (C >= 'A' && C <= 'F'); }
bool IsClassByte(char C) {
  return IsDigit(C) || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ||
         C == '_';
}

/// The longest correction text: a signed 64-bit count, its sign and every
/// digit.
constexpr std::size_t MaxCorrectionText =
    1 + std::numeric_limits<std::int64_t>::digits10 + 1;
/// The report as composed, before the line end written after it.
constexpr std::size_t MaxReportBody = FailureReportSize - 1;
/// The runtime error line's number field, and its address's digits.
constexpr std::size_t RuntimeErrorNumberStart =
    RuntimeErrorNumberEnd - RuntimeErrorNumberWidth;
// Sixteen hexadecimal digits, the most any 64-bit address takes.
constexpr std::size_t MaxAddressDigits = 2 * sizeof(std::uint64_t);

/// What a refused stream held, up to the byte that refused it: its last
/// bytes, escaped.
std::string Found(std::string_view Item, std::size_t Bad) {
  // Held runs through the refusing byte itself. With Bad at 100, Held is 101 bytes, so only bytes
  // 53 to 100 are shown, after "...".
  constexpr std::size_t Shown = 48;
  const std::string_view Held = Item.substr(0, Bad + 1);
  const bool Long = Held.size() > Shown;
  return std::string(Long ? "...\"" : "\"") +
         EscapedText(Long ? Held.substr(Held.size() - Shown) : Held) + "\"";
}

/// Text with every line end (CR, LF or CR LF) made CR LF, as Windows
/// PowerShell 5.1 passes text between two programs: it reads the first's
/// output as lines and writes each to the second with a line end of its own.
std::string WithRewrittenLineEnds(std::string_view Text) {
  std::string Out;
  for (std::size_t At = 0; At < Text.size(); ++At) {
    if (Text[At] != '\r' && Text[At] != '\n') {
      Out += Text[At];
      continue;
    }
    // A CR followed at once by LF is one line end, so the LF is skipped rather than making a
    // second. "a\r\nb\nc\r" gives a, b and c, each followed by LineEnd.
    At += Text.substr(At, 2) == "\r\n" ? 1U : 0U;
    Out += LineEnd;
  }
  return Out;
}

/// Said after the refusal where the stream shows those line ends.
/// Said of a stream that starts as UTF-16 text does: by its first byte
/// alone, which vexmor never writes, so that the words are the same however
/// the stream's bytes come in.
constexpr std::string_view Utf16Refusal =
    "not vexmor's output: it starts as UTF-16 text does (with a byte order "
    "mark), as Windows PowerShell 5.1's > and Out-File save text; save "
    "vexmor's output with cmd's > (cmd /c \"vexmor > run.raw\") or record it "
    "with --run";

/// Whether Item, the stream from its first byte, starts as UTF-16 text
/// does: the first byte of either order's mark.
bool StartsAsUtf16(std::string_view Item) {
  // 0xFF opens the little-endian mark and 0xFE the big-endian one.
  return !Item.empty() && (Item[0] == '\xFF' || Item[0] == '\xFE');
}

// Fail appends this to the refusal only when ShowsRewrittenLineEnds holds; its leading "; "
// follows the quoted bytes.
constexpr std::string_view RewrittenAdvice =
    "; its line ends are rewritten, as Windows PowerShell 5.1 does between "
    "programs: use cmd.exe, PowerShell 7.4 or later, or --run";

} // namespace

// The caller cuts Tail to exactly BeforeOffset, MinAddressDigits bytes and Dot. So the offset
// checked here is exactly MinAddressDigits bytes, each upper-case hexadecimal, and no other width
// passes.
bool StreamReader::ModuleLineEnds(std::string_view Tail,
                                  std::string_view Dot) const {
  const std::string_view Offset =
      Tail.substr(Report.BeforeOffset.size(), MinAddressDigits);
  return Tail.substr(0, Report.BeforeOffset.size()) == Report.BeforeOffset &&
         std::all_of(Offset.begin(), Offset.end(), IsUpperHex) &&
         Tail.substr(Tail.size() - Dot.size()) == Dot;
}

ReportShape ReadReportShape() {
  // "Exception %s in module %s at %p.\r\n%s%s\r\n": six literals around
  // five placeholders.
  const std::string_view Template =
      BuiltInMessageText(MessageId::ReportTemplate);
  std::vector<std::string> Literals(1);
  // A '%' followed by any byte other than '%' is a placeholder together with that byte, and starts
  // a new literal. "%%" adds a single '%' to the current literal. So "%s" and "%p" each count as
  // one placeholder.
  for (std::size_t I = 0; I < Template.size(); ++I) {
    if (Template[I] == '%' && I + 1 < Template.size() &&
        Template[I + 1] != '%') {
      Literals.emplace_back();
      ++I;
    } else {
      Literals.back() += Template[I];
      I += Template[I] == '%' ? 1U : 0U;
    }
  }
  ReportShape Shape;
  // The shape is used only when the template has six literals, none between the last two
  // placeholders, and a non-empty first and last literal, whose first bytes ReadItem and
  // ReadReport look for. Otherwise Known stays false.
  if (Literals.size() != 6 || !Literals[4].empty() || Literals[0].empty() ||
      Literals[5].empty())
    return Shape;
  // Literals[4] is dropped because it is empty, so the text of both last placeholders is read as
  // one message ending at AfterMessage. With the template above: Start "Exception ", BeforeOffset
  // " at ", AfterOffset ".\r\n", AfterMessage "\r\n".
  Shape = {Literals[0], Literals[1], Literals[2],
           Literals[3], Literals[5], true};
  return Shape;
}

StreamReader::StreamReader() : Report(ReadReportShape()) {}

Verdict StreamReader::ReadFigureAt(std::string_view Item, std::size_t At,
                                   char Stop, Figure &Out) {
  constexpr const char *What = "a figure vexmor does not write";
  std::optional<char> Seen; // this figure's decimal mark
  // Up to the stop, at most one byte past the longest figure.
  const std::size_t Reach = std::min(Item.size(), At + MaxFloatTextLength + 1);
  // The search stops at Reach. When Stop is not within it and the item goes on past Reach, the
  // length check below refuses the figure at its byte MaxFloatTextLength past At.
  const std::size_t Found = Item.substr(0, Reach).find(Stop, At);
  const std::size_t Scanned = Found == std::string_view::npos ? Reach : Found;
  std::size_t End = At;
  for (; End < Scanned; ++End) {
    const char C = Item[End];
    if (End - At == MaxFloatTextLength)
      return Bad(End, "a figure longer than vexmor writes");
    if (IsFigureByte(C))
      continue;
    // The first byte that is no figure byte is taken as this figure's mark. A second such byte, or
    // one that differs from the stream's mark, is refused where it stands: with Mark ',', "1.5" is
    // refused at the '.'.
    if (Seen || (Mark && C != *Mark))
      return Bad(End, What);
    Seen = C;
  }
  if (End == Item.size())
    return More();
  // A text with no mark of its own is judged with the stream's mark, or '.' before one is known,
  // so "15" and "INF" are still read.
  const auto Read =
      ReadFigure(Item.substr(At, End - At), Seen.value_or(Mark.value_or('.')));
  if (!Read)
    return Bad(End, What);
  Out = *Read;
  // The mark is fixed only after a figure that uses it has been accepted, so a refused text never
  // sets it.
  if (Seen)
    Mark = Seen;
  return Done(End);
}

// Only the banner and its line end are matched here. ReadItems moves on to the correction line
// when it sees Now still at Start after Done.
Verdict StreamReader::ReadStart(std::string_view Item) {
  constexpr const char *What = "no banner at its start";
  const Verdict Title = MatchLiteral(Item, 0, Banner, What);
  if (Title.Is != VerdictKind::Done)
    return Title;
  return MatchLiteral(Item, Title.At, LineEnd, What);
}

Verdict StreamReader::ReadCorrection(std::string_view Item,
                                     std::vector<StreamEvent> &Events) {
  constexpr const char *What = "no correction line after the banner";
  const Verdict Label = MatchLiteral(Item, 0, CorrectionLabel, What);
  if (Label.Is != VerdictKind::Done)
    return Label;
  std::size_t End = Label.At;
  // Bytes up to the first byte of LineEnd must be digits, with a '-' allowed only first. A 21st
  // byte is refused at once, since no signed 64-bit count takes more than 20.
  for (; End < Item.size() && Item[End] != LineEnd[0]; ++End) {
    const bool Sign = End == Label.At && Item[End] == '-';
    if (End - Label.At == MaxCorrectionText || !(IsDigit(Item[End]) || Sign))
      return Bad(End, "a correction vexmor does not write");
  }
  if (End == Item.size())
    return More();
  // Exactly as vexmor writes a count: in range, no leading zero, no "-0".
  const std::string_view Text = Item.substr(Label.At, End - Label.At);
  std::int64_t Value = 0;
  const auto [Stop, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Parsing and writing back refuses every other text. "007" reads as 7, whose text "7" differs;
  // "-" or an empty count fails to parse; an out-of-range count returns an error. Each is refused
  // at the line end.
  if (Error != std::errc() || Int64ToText(Value) != Text)
    return Bad(End, "a correction vexmor does not write");
  const Verdict Ending = MatchLiteral(Item, End, LineEnd, What);
  // The event is added only once the whole line end has matched. A line split across pieces is
  // read again from its start, and no event is added before then.
  if (Ending.Is == VerdictKind::Done) {
    StreamEvent &Event = Emit(Events, StreamEvent::Kind::Correction);
    Event.Correction = Value;
  }
  return Ending;
}

Verdict StreamReader::ReadStatus(std::string_view Item,
                                 std::vector<StreamEvent> &Events) {
  constexpr const char *What = "a line that is no status line";
  Figure Current, Average;
  // Each step runs only while the last one was Done, so the first More or Bad is returned and
  // nothing is emitted. Each figure is read up to the first byte of the literal after it.
  Verdict Step = MatchLiteral(Item, 0, CurrentLabel, What);
  if (Step.Is == VerdictKind::Done)
    Step = ReadFigureAt(Item, Step.At, AverageLabel[0], Current);
  if (Step.Is == VerdictKind::Done)
    Step = MatchLiteral(Item, Step.At, AverageLabel, What);
  if (Step.Is == VerdictKind::Done)
    Step = ReadFigureAt(Item, Step.At, StatusTail[0], Average);
  if (Step.Is == VerdictKind::Done)
    Step = MatchLiteral(Item, Step.At, StatusTail, What);
  if (Step.Is == VerdictKind::Done)
    Step = MatchLiteral(Item, Step.At, LineTrailer, What);
  if (Step.Is == VerdictKind::Done) {
    StreamEvent &Event = Emit(Events, StreamEvent::Kind::Status);
    Event.Current = Current;
    Event.Average = Average;
    // Fail uses this count to say after which pass a stream was refused.
    ++Passes;
  }
  return Step;
}

Verdict StreamReader::ReadReport(std::string_view Whole,
                                 std::vector<StreamEvent> &Events) {
  constexpr const char *What = "a failure report that is not vexmor's";
  // Without a known shape no report can match, so one is refused at its first byte.
  if (!Report.Known)
    return Bad(0, What);
  // A report longer than its buffer is cut there, then ends its line.
  const std::string_view Item = Whole.substr(0, MaxReportBody);
  std::string_view Class, Message;
  Verdict Step = MatchLiteral(Item, 0, Report.Start, What);
  std::size_t Begin = Step.At;
  if (Step.Is == VerdictKind::Done) {
    std::size_t End = Begin;
    while (End < Item.size() && IsClassByte(Item[End]))
      ++End;
    Class = Item.substr(Begin, End - Begin);
    // The class name is one or more letters, digits or underscores. An item that ends inside it is
    // More, and an empty name is refused at once.
    Step = End == Item.size() ? More()
           : End == Begin     ? Bad(End, What)
                          : MatchLiteral(Item, End, Report.BeforeModule, What);
  }
  if (Step.Is == VerdictKind::Done) {
    // The module's name may hold anything but a line end; the line ends in
    // " at " OFFSET ".".
    const std::size_t LineStop = Report.AfterOffset.find(LineEnd);
    const std::string_view Dot =
        std::string_view(Report.AfterOffset).substr(0, LineStop);
    // The line's fixed end is matched from the line's end. So a module name that itself holds
    // BeforeOffset is still read whole, and Line.size() > Tail requires at least one byte of name.
    const std::size_t Tail =
        Report.BeforeOffset.size() + MinAddressDigits + Dot.size();
    const std::size_t End = Item.find(LineEnd[0], Step.At);
    const std::string_view Line = Item.substr(Step.At, End - Step.At);
    const bool Fits = End != std::string_view::npos && Line.size() > Tail &&
                      ModuleLineEnds(Line.substr(Line.size() - Tail), Dot);
    // Until a line end comes the line is More; a line whose end is not an offset and Dot is
    // refused at its line end.
    Step = End == std::string_view::npos ? More()
           : Fits ? MatchLiteral(Item, End, Report.AfterOffset.substr(LineStop),
                                 What)
                  : Bad(End, What);
  }
  if (Step.Is == VerdictKind::Done) {
    Begin = Step.At;
    // The message runs to the first byte of AfterMessage, so it can never hold that byte itself.
    const std::size_t End = Item.find(Report.AfterMessage[0], Begin);
    Message = Item.substr(Begin, End - Begin);
    Step = End == std::string_view::npos
               ? More()
               : MatchLiteral(Item, End, Report.AfterMessage, What);
  }
  // When the report is still incomplete where Item stops and Whole runs past MaxReportBody, it is
  // taken as ending there. LineEnd must then follow it in Whole.
  if (Step.Is == VerdictKind::More && Whole.size() > MaxReportBody)
    Step = Done(MaxReportBody); // cut where vexmor's buffer ends
  if (Step.Is == VerdictKind::Done)
    Step = MatchLiteral(Whole, Step.At, LineEnd, What);
  if (Step.Is == VerdictKind::Done) {
    StreamEvent &Event = Emit(Events, StreamEvent::Kind::Report);
    Event.ClassName = Class;
    Event.Message = Message;
    // After a report ReadItem refuses any further byte.
    Now = State::Ended;
  }
  return Step;
}

Verdict StreamReader::ReadRuntimeError(std::string_view Item,
                                       std::vector<StreamEvent> &Events) {
  constexpr const char *What = "a runtime error line that is not vexmor's";
  const std::string_view Words = RuntimeErrorTemplate;
  Verdict Step =
      MatchLiteral(Item, 0, Words.substr(0, RuntimeErrorNumberStart), What);
  // The number, right-aligned in its field: blanks, then digits.
  std::uint32_t Number = 0;
  bool Digits = false;
  // Blanks may come only before the first digit and never in the field's last column, so the field
  // holds at least one digit. With a width of 3, "  7" gives 7, " 7 " is refused at its trailing
  // blank, and "   " at its last column.
  for (std::size_t At = RuntimeErrorNumberStart;
       Step.Is == VerdictKind::Done && At < RuntimeErrorNumberEnd; ++At) {
    if (At >= Item.size())
      return More();
    const char C = Item[At];
    if (C == ' ' && !Digits && At + 1 < RuntimeErrorNumberEnd)
      continue;
    if (!IsDigit(C))
      return Bad(At, What);
    Digits = true;
    Number = Number * 10 + static_cast<std::uint32_t>(C - '0');
  }
  // The loop leaves Step.At at the end of the first literal, so it is moved past the field before
  // the rest of the template is matched.
  if (Step.Is == VerdictKind::Done)
    Step.At = RuntimeErrorNumberEnd;
  if (Step.Is == VerdictKind::Done)
    Step =
        MatchLiteral(Item, Step.At, Words.substr(RuntimeErrorNumberEnd), What);
  if (Step.Is != VerdictKind::Done)
    return Step;
  // The address, in upper-case hexadecimal, then a zero byte.
  std::size_t End = Step.At;
  // The address takes MinAddressDigits to 16 upper-case hexadecimal digits before a zero byte. A
  // 17th digit or any other byte is refused where it stands; a short address is refused at its
  // zero byte.
  for (; End < Item.size() && Item[End] != '\0'; ++End)
    if (!IsUpperHex(Item[End]) || End - Step.At == MaxAddressDigits)
      return Bad(End, What);
  if (End == Item.size())
    return More();
  if (End - Step.At < MinAddressDigits)
    return Bad(End, What);
  Step = MatchLiteral(Item, End + 1, LineEnd, What);
  if (Step.Is == VerdictKind::Done) {
    StreamEvent &Event = Emit(Events, StreamEvent::Kind::RuntimeError);
    Event.RuntimeErrorNumber = Number;
    Now = State::Ended;
  }
  return Step;
}

Verdict StreamReader::ReadItem(std::string_view Item,
                               std::vector<StreamEvent> &Events) {
  // Item is never empty here, because ReadItems calls this only while bytes remain.
  const char First = Item[0];
  const bool ReportStarts = Report.Known && First == Report.Start[0];
  // Before the banner, a report or the runtime error line may come instead. The correction line
  // admits nothing else. After it, each line is a status line or a report.
  switch (Now) {
  case State::Start:
    if (First == Banner[0])
      return ReadStart(Item);
    if (ReportStarts)
      return ReadReport(Item, Events);
    if (First == RuntimeErrorTemplate[0])
      return ReadRuntimeError(Item, Events);
    return Bad(0, "no banner at its start");
  case State::Correction:
    return ReadCorrection(Item, Events);
  case State::Passes:
    if (First == CurrentLabel[0])
      return ReadStatus(Item, Events);
    if (ReportStarts)
      return ReadReport(Item, Events);
    return Bad(0, "a line that is neither a status line nor a report");
  case State::Ended:
  case State::Failed:
    break;
  }
  return Bad(0, "bytes after the end of the run");
}

std::optional<std::size_t> StreamReader::ReportAfterCut(std::string_view Item,
                                                        std::size_t Bad) const {
  if (Now != State::Passes || !Report.Known)
    return std::nullopt;
  const std::size_t Reach = Report.Start.size() - 1;
  // The search looks back from the refused byte at most Start.size() - 1 bytes, for the earliest
  // place from which the bytes through the refused one begin Report.Start. At starts no lower than
  // 1, so at least one byte of status line is left out. Example: in "1.5Exception ", 'E' passes as
  // a figure byte; if the 'x' is refused, "Ex" begins Start, so the report is read from the 'E'.
  for (std::size_t At = Bad > Reach ? Bad - Reach : 1; At <= Bad; ++At)
    if (Report.Start.compare(0, Bad - At + 1, Item.substr(At, Bad - At + 1)) ==
        0)
      return At;
  return std::nullopt;
}

bool StreamReader::ShowsRewrittenLineEnds(std::string_view Item,
                                          const Verdict &Refusal) const {
  const std::string_view Held = Item.substr(0, Refusal.At + 1);
  if (Now == State::Start) {
    // The banner's bare CRs and LFs each made a line end.
    static const std::string Rewritten =
        WithRewrittenLineEnds(std::string(Banner) + std::string(LineEnd));
    // Before the banner is read, Held shows rewriting when it agrees with the banner whose CRs and
    // LFs became line ends, but not with the banner as written.
    return Rewritten.starts_with(Held) && !Banner.starts_with(Held);
  }
  // A status line's bare CR made CR LF.
  return Now == State::Passes && Passes > 0 && Held == "\n";
}

Status StreamReader::Fail(std::string_view Item, const Verdict &Refusal) {
  // A UTF-16 stream gets its own words only when refused before any byte was consumed; no position
  // or found bytes are given.
  if (Now == State::Start && Consumed == 0 && StartsAsUtf16(Item)) {
    Refused = Status::Failed(std::string(Utf16Refusal));
    Now = State::Failed;
    return Refused;
  }
  // The position counts from the stream's start: the bytes already consumed plus the refused
  // byte's index in this item.
  std::string Where = "at byte " + std::to_string(Consumed + Refusal.At);
  if (Now == State::Passes)
    Where += Passes == 0 ? " (after the correction line)"
                         : " (after pass " + std::to_string(Passes) + ")";
  Refused = Status::Failed("not vexmor's output: " + std::string(Refusal.What) +
                           " " + Where + ": found " + Found(Item, Refusal.At) +
                           std::string(ShowsRewrittenLineEnds(Item, Refusal)
                                           ? RewrittenAdvice
                                           : ""));
  // The refusal is kept, and Feed and Finish return it from now on.
  Now = State::Failed;
  return Refused;
}

std::optional<std::size_t>
StreamReader::ReadItems(std::string_view Bytes,
                        std::vector<StreamEvent> &Events) {
  std::size_t Front = 0;
  while (Front < Bytes.size()) {
    // ReadItem itself moves only to Ended, so the moves out of Start and Correction are made below
    // from Before.
    const State Before = Now;
    const std::string_view Item = Bytes.substr(Front);
    const std::size_t EventsBefore = Events.size();
    const Verdict Read = ReadItem(Item, Events);
    if (Read.Is == VerdictKind::More)
      break;
    std::size_t Length = Read.At;
    if (Read.Is == VerdictKind::Bad) {
      // A status line refused where a report begins is treated as cut short: its bytes up to the
      // report go to CutShort and are skipped, and the next turn reads the report. Any other
      // refusal fails the stream.
      const auto Cut = Before == State::Passes && Item[0] == CurrentLabel[0]
                           ? ReportAfterCut(Item, Read.At)
                           : std::nullopt;
      if (!Cut) {
        (void)Fail(Item, Read);
        return std::nullopt;
      }
      CutShort += *Cut; // the status line vexmor's failure cut short
      Length = *Cut;
    } else if (Before == State::Start && Now == State::Start) {
      Now = State::Correction; // the banner
    } else if (Before == State::Correction) {
      Now = State::Passes;
    }
    Front += Length;
    Consumed += Length;
    // Each event of this item is stamped with the stream's length through its end; a cut status
    // line adds no event.
    for (std::size_t Event = EventsBefore; Event < Events.size(); ++Event)
      Events[Event].End = Consumed;
  }
  // Front is where the incomplete item, if any, begins; Feed keeps the bytes from there.
  return Front;
}

Status StreamReader::Feed(std::string_view Piece,
                          std::vector<StreamEvent> &Events) {
  if (Now == State::Failed)
    return Refused;
  // Read in place what needs nothing held; hold only an incomplete item.
  const bool Held = !Pending.empty();
  // Once bytes are held, the piece is appended to them, so the front item is judged again from its
  // start together with the bytes it lacked.
  if (Held)
    Pending.append(Piece);
  const std::string_view Bytes = Held ? std::string_view(Pending) : Piece;
  const std::optional<std::size_t> Read = ReadItems(Bytes, Events);
  if (!Read)
    return Refused;
  // The new string is built from Bytes before it replaces Pending, so bytes viewed inside Pending
  // are copied first.
  Pending = std::string(Bytes.substr(*Read));
  return Status::Ok();
}

Status StreamReader::Finish() {
  if (Now == State::Failed)
    return Refused;
  const std::string_view Left = Pending;
  if (Now == State::Start && Left.empty() && Consumed == 0) {
    Now = State::Failed;
    Refused = Status::Failed("not vexmor's output: the input is empty");
    return Refused;
  }
  // With nothing held, the stream ended between items. That is complete only once the correction
  // line has been read.
  if (Left.empty())
    return Now == State::Start || Now == State::Correction
               ? Fail(Left, Bad(0, "the start-up lines cut short"))
               : Status::Ok();
  // A held status line was cut short with no report after it, so it is left out and its bytes
  // counted.
  if (Now == State::Passes && Left[0] == CurrentLabel[0]) {
    CutShort += Left.size();
    Pending.clear();
    return Status::Ok();
  }
  // Anything else held is refused at its last byte. In Passes, only a report can be held here.
  return Fail(Left, Bad(Left.size() - 1, Now == State::Passes
                                             ? "a failure report cut short"
                                             : "the start-up lines cut short"));
}

} // namespace vexmor::log
