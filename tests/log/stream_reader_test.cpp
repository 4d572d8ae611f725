//===- tests/log/stream_reader_test.cpp - vexmor's output, read back ------===//
//
// One table of streams, each read whole, a byte at a time and in random
// pieces: the same events, the same verdict, the same bytes left out. The
// reports and the runtime error line are made by vexmor's own writers.
//
//===----------------------------------------------------------------------===//

#include "log/reading/stream_reader.h"

#include "frame/failure_report.h"
#include "meter/console_report.h"
#include "meter/output_stream.h"
#include "support/child_process.h"
#include "support/report_patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

using Kind = StreamEvent::Kind;

// The banner then the correction line, 45 bytes in all, so the refusal table's "at byte 45" cases
// point at the first byte after it, and "byte 78" at the first byte after Start + Line.
const std::string Start = test::BannerBytes + "Correction: -3\r\n";
// A status line ends in a bare CR with no LF; it is 33 bytes, so cuts of 1 to 32 bytes leave it
// unfinished.
const std::string Line = "Current: 3 Inst_takt: 3cycl 6   \r";
// A status line written with a decimal comma; the reader reports its figures with a point ("status
// 2.999999985 3.0000000075"), so Described shows the same text whatever mark the stream used.
const std::string CommaLine =
    "Current: 2,999999985 Inst_takt: 3,0000000075cycl 6   \r";

// Splices the figures in as given, unchecked, so the same helper builds both the accepted forms
// and the refused ones (leading zeros, a comma beside a point, 30 digits).
std::string StatusLine(const std::string &Current, const std::string &Average) {
  return "Current: " + Current + " Inst_takt: " + Average + "cycl 6   \r";
}

/// A report as vexmor's failure report writes it: the composed text, then
/// the line end.
std::string Report(const char *Class, const std::string &Message,
                   const char *Module = "vexmor") {
  // ComposeFailureReport returns how many bytes it wrote into this fixed buffer; a 2000-byte
  // message is cut to fit, which is why the "cut at vexmor's buffer" case expects
  // FailureReportSize - 1 less the header's length in 'm's. The offset 0x11D0 appears in the
  // header as 000011D0.
  char Text[FailureReportSize];
  const std::size_t Length =
      ComposeFailureReport(Text, Class, {Module, 0x11D0}, Message);
  // The composed text ends after the message, so the line end is added here, as the report shape's
  // AfterMessage expects.
  return std::string(Text, Length) + std::string(LineEnd);
}

std::string RuntimeError(std::uint32_t Number, std::uintptr_t Address) {
  char Text[RuntimeErrorLineSize];
  // Like Report, a fixed buffer and the returned length; the address is only written into the
  // line, and the reader reports just the number (218, 5).
  const std::size_t Length = ComposeRuntimeErrorLine(Text, Number, Address);
  return std::string(Text, Length) + std::string(LineEnd);
}

// Shared by several cases; its read message ends with a period that the given message lacks.
const std::string ZeroDivide =
    Report("EZeroDivide", "Floating point division by zero");

/// What a reading gave: the events in a comparable form, the verdict.
struct Outcome {
  std::vector<std::string> Events;
  // Holds the verdict's Text(), so an accepted stream compares equal to "".
  std::string Error; ///< empty when the stream was taken
  // The bytes of an unfinished last line that Finish let pass, such as 20 for a status line cut
  // after 20 bytes.
  std::uint64_t CutShort = 0;
  // The defaulted comparison lets EXPECT_EQ hold two readings to the same events, verdict and
  // cut-short count at once.
  bool operator==(const Outcome &) const = default;
};

std::string Described(const StreamEvent &Event) {
  // Each kind keeps only the fields the tests compare, so two readings that agree here count as
  // the same reading.
  switch (Event.What) {
  case Kind::Correction:
    return "correction " + std::to_string(Event.Correction);
  case Kind::Status:
    return "status " + std::string(Event.Current.Text()) + " " +
           std::string(Event.Average.Text());
  case Kind::Report:
    return "report " + Event.ClassName + " / " + Event.Message;
  case Kind::RuntimeError:
    return "runtime error " + std::to_string(Event.RuntimeErrorNumber);
  }
  // Reached only by a Kind value outside the four cases, which gives an empty description.
  return "";
}

// Feeds Stream in pieces whose sizes come from Cuts in turn, or whole when Cuts is empty,
// collecting events from every Feed into one vector. Finish is called only if no Feed refused, so
// the verdict is the first refusal or Finish's own.
Outcome Read(const std::string &Stream, const std::vector<std::size_t> &Cuts) {
  Outcome Out;
  StreamReader Reader;
  std::vector<StreamEvent> Events;
  Status Verdict = Status::Ok();
  std::size_t From = 0;
  // An empty stream skips the loop entirely, so its verdict comes from Finish alone ("the input is
  // empty").
  for (std::size_t I = 0; From < Stream.size() && Verdict.IsOk(); ++I) {
    const std::size_t Size =
        Cuts.empty() ? Stream.size() : Cuts[I % Cuts.size()];
    // substr clamps a size past the end, so the last piece may be shorter. With 78 bytes and Cuts
    // {40}, the pieces are 40 and 38 bytes, and From overshoots harmlessly to 80.
    Verdict = Reader.Feed(std::string_view(Stream).substr(From, Size), Events);
    From += Size;
  }
  if (Verdict.IsOk())
    Verdict = Reader.Finish();
  for (const StreamEvent &Event : Events)
    Out.Events.push_back(Described(Event));
  Out.Error = Verdict.Text();
  Out.CutShort = Reader.CutShortBytes();
  return Out;
}

/// The stream read whole, then a byte at a time and in random pieces,
/// which must all agree.
Outcome ReadEveryWay(const std::string &Stream) {
  const Outcome Whole = Read(Stream, {});
  EXPECT_EQ(Read(Stream, {1}), Whole) << "a byte at a time";
  // Seeded from the stream's length, so a given stream is cut the same way on every run and a
  // failing round can be repeated.
  std::mt19937 Random(static_cast<unsigned>(Stream.size()));
  for (int Round = 0; Round < 8; ++Round) {
    std::vector<std::size_t> Cuts;
    for (int I = 0; I < 16; ++I)
      Cuts.push_back(std::uniform_int_distribution<std::size_t>(1, 40)(Random));
    EXPECT_EQ(Read(Stream, Cuts), Whole) << "random pieces, round " << Round;
  }
  return Whole;
}

TEST(StreamReaderTest, TakesWhatVexmorWrites) {
  const struct {
    const char *Name;
    std::string Stream;
    std::vector<std::string> Events;
    std::uint64_t CutShort = 0;
  } Cases[] = {
      {"banner and correction", Start, {"correction -3"}},
      {"passes",
       Start + Line + Line,
       {"correction -3", "status 3 3", "status 3 3"}},
      {"the comma mark",
       Start + CommaLine,
       {"correction -3", "status 2.999999985 3.0000000075"}},
      {"every form of a figure",
       Start + StatusLine("INF", "-INF") + StatusLine("NAN", "1E15") +
           StatusLine("2.5E-6", "0.0001") + StatusLine("-4.5", "600000000") +
           StatusLine("-1.23456789012345E-300", "-1.23456789012345E-300"),
       {"correction -3", "status INF -INF", "status NAN 1E15",
        "status 2.5E-6 0.0001", "status -4.5 600000000",
        "status -1.23456789012345E-300 -1.23456789012345E-300"}},
      {"the longest correction",
       test::BannerBytes + "Correction: -9223372036854775808\r\n",
       {"correction -9223372036854775808"}},
      {"a last line cut short",
       Start + Line + Line.substr(0, 20),
       {"correction -3", "status 3 3"},
       20},
      {"a failure report after the passes",
       Start + Line + ZeroDivide,
       {"correction -3", "status 3 3",
        "report EZeroDivide / Floating point division by zero."}},
      {"a report before any output",
       ZeroDivide,
       {"report EZeroDivide / Floating point division by zero."}},
      {"a report naming an odd module",
       Report("EInOutError", "I/O error 28", "my vexmor at 00000000. x"),
       {"report EInOutError / I/O error 28."}},
      {"a report cut at vexmor's buffer",
       Report("EInOutError", std::string(2000, 'm')),
       {"report EInOutError / " +
        std::string(FailureReportSize - 1 -
                        std::string("Exception EInOutError in module vexmor "
                                    "at 000011D0.\r\n")
                            .size(),
                    'm')}},
      {"the start-up failure's line",
       RuntimeError(218, 0x5555DEADBEEF),
       {"runtime error 218"}},
      {"a runtime error number below 100",
       RuntimeError(5, 0x1000),
       {"runtime error 5"}},
  };
  // Each case must be taken with no error, through ReadEveryWay, so the byte-at-a-time and
  // random-piece readings are checked against the whole one as well.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const Outcome Got = ReadEveryWay(Case.Stream);
    EXPECT_EQ(Got.Error, "");
    EXPECT_EQ(Got.Events, Case.Events);
    EXPECT_EQ(Got.CutShort, Case.CutShort);
  }
}

TEST(StreamReaderTest, ReadsVexmorsFailureAfterALineItsFailureCut) {
  // On a pipe vexmor's failure loses its last block: the stream stops in
  // the middle of a status line, and the report follows with 2>&1.
  const std::string Io = Report("EInOutError", "I/O error 28");
  // Cuts from 1 to 32 bytes cover every place a 33-byte status line can stop. The report that
  // follows must still be found, and the partial line counted as Cut bytes cut short.
  for (std::size_t Cut = 1; Cut < Line.size(); ++Cut) {
    SCOPED_TRACE("cut after " + std::to_string(Cut) + " bytes");
    const Outcome Got = ReadEveryWay(Start + Line + Line.substr(0, Cut) + Io);
    EXPECT_EQ(Got.Error, "");
    EXPECT_EQ(Got.Events,
              (std::vector<std::string>{"correction -3", "status 3 3",
                                        "report EInOutError / I/O error 28."}));
    EXPECT_EQ(Got.CutShort, Cut);
  }
}

TEST(StreamReaderTest, RefusesWhatVexmorCannotWrite) {
  // Thirty digits, more than any figure vexmor writes. The reader stops at byte 76, so the found
  // text shows only some of them.
  const std::string Long(30, '1');
  const struct {
    const char *Name;
    std::string Stream;
    std::string Error; ///< the whole message
  } Cases[] = {
      {"empty input", "", "not vexmor's output: the input is empty"},
      {"not vexmor's", "hello, world\n",
       "not vexmor's output: no banner at its start at byte 0: found \"h\""},
      {"a foreign line among the passes", Start + Line + "garbage\r",
       "not vexmor's output: a line that is neither a status line nor a "
       "report at byte 78 (after pass 1): found \"g\""},
      {"a leading zero", Start + StatusLine("08.1", "8.1"),
       "not vexmor's output: a figure vexmor does not write at byte 58 "
       "(after the correction line): found \"Current: 08.1 \""},
      {"a trailing zero", Start + StatusLine("8.10", "8.1"),
       "not vexmor's output: a figure vexmor does not write at byte 58 "
       "(after the correction line): found \"Current: 8.10 \""},
      {"16 significant digits", Start + StatusLine("1.234567890123456", "1"),
       "not vexmor's output: a figure vexmor does not write at byte 71 "
       "(after the correction line): found \"Current: 1.234567890123456 \""},
      {"fixed notation where vexmor writes scientific",
       Start + StatusLine("0.00001", "1"),
       "not vexmor's output: a figure vexmor does not write at byte 61 "
       "(after the correction line): found \"Current: 0.00001 \""},
      {"a figure longer than vexmor writes", Start + StatusLine(Long, "1"),
       "not vexmor's output: a figure longer than vexmor writes at byte 76 "
       "(after the correction line): found \"Current: 1111111111111111111111"
       "1\""},
      {"two decimal marks", Start + StatusLine("2,5", "2.5"),
       "not vexmor's output: a figure vexmor does not write at byte 70 "
       "(after the correction line): found \"Current: 2,5 Inst_takt: 2.\""},
      {"a correction past a 64-bit count",
       test::BannerBytes + "Correction: 9223372036854775808\r\n",
       "not vexmor's output: a correction vexmor does not write at byte 60: "
       "found \"Correction: 9223372036854775808\\r\""},
      {"a 21-digit correction",
       test::BannerBytes + "Correction: " + std::string(100, '1') + "\r\n",
       "not vexmor's output: a correction vexmor does not write at byte 61: "
       "found \"Correction: 111111111111111111111\""},
      {"a correction with a leading zero",
       test::BannerBytes + "Correction: 012\r\n",
       "not vexmor's output: a correction vexmor does not write at byte 44: "
       "found \"Correction: 012\\r\""},
      {"bytes after the report", Start + ZeroDivide + Line,
       "not vexmor's output: bytes after the end of the run at byte 134: "
       "found \"C\""},
      {"a runtime error line swallowing what follows",
       std::string("Runtime error 218 at 0000ABCD") + std::string(100, 'F'),
       "not vexmor's output: a runtime error line that is not vexmor's at "
       "byte 37: found \"Runtime error 218 at 0000ABCDFFFFFFFFF\""},
      {"the banner cut short", Start.substr(0, 10),
       "not vexmor's output: the start-up lines cut short at byte 9: found "
       "\"Vexmor v1.\""},
      {"control bytes are shown escaped", Start + "\x1b[2J\n",
       "not vexmor's output: a line that is neither a status line nor a "
       "report at byte 45 (after the correction line): found \"\\x1B\""},
      // Line ends other than those Windows PowerShell 5.1 writes.
      {"the banner's LF CR made LF LF", "Vexmor v1.0\n\nIPC per tick\n\n\r\n",
       "not vexmor's output: no banner at its start at byte 12: found "
       "\"Vexmor v1.0\\n\\n\""},
      {"a status line's CR made LF",
       Start + "Current: 3 Inst_takt: 3cycl 6   \n",
       "not vexmor's output: a line that is no status line at byte 77 (after "
       "the correction line): found \"Current: 3 Inst_takt: 3cycl 6   \\n\""},
      {"an LF after the correction line", Start + "\n" + Line,
       "not vexmor's output: a line that is neither a status line nor a "
       "report at byte 45 (after the correction line): found \"\\n\""},
      {"the banner cut before its first line end", Start.substr(0, 11),
       "not vexmor's output: the start-up lines cut short at byte 10: found "
       "\"Vexmor v1.0\""},
  };
  // Only the verdict is compared here; ReadEveryWay still checks that every way of cutting gives
  // the same one.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ReadEveryWay(Case.Stream).Error, Case.Error);
  }
}

/// What Windows PowerShell 5.1 passes to a program from another: the
/// first's output read as lines (.NET's ReadLine ends one at CR, LF or
/// CR LF and keeps neither), each written to the second with CR LF.
std::string ThroughWindowsPowerShell(const std::string &Bytes) {
  // Starts with one empty line so that bytes before the first line end have somewhere to go.
  std::vector<std::string> Lines(1);
  for (std::size_t At = 0; At < Bytes.size(); ++At) {
    if (Bytes[At] == '\r' || Bytes[At] == '\n') {
      // CR LF counts as one line end, while a lone CR or LF each end a line. For example,
      // "a\r\nb\rc\n" gives a, b, c and a trailing empty line.
      if (Bytes.compare(At, 2, "\r\n") == 0)
        ++At;
      Lines.emplace_back();
    } else {
      Lines.back() += Bytes[At];
    }
  }
  // The empty line left by a final line end is dropped. Empty lines in the middle stay and come
  // out as a bare CR LF, and empty input gives empty output.
  if (Lines.back().empty())
    Lines.pop_back(); // the last line had its end
  std::string Out;
  for (const std::string &Text : Lines)
    Out += Text + "\r\n";
  return Out;
}

/// A stream vexmor saved in doc/runs.
std::string SavedStream(const char *Name) {
  // Runs gzip -dc on the saved file and takes its standard output as the stream.
  return test::CommandOutput(std::string(VEXMOR_GZIP) + " -dc " +
                             VEXMOR_SAVED_RUNS + "/" + Name);
}

/// The stream read every way, and in two pieces split at every byte: each
/// must give the whole's verdict.
std::string ErrorSplitAtEveryByte(const std::string &Stream) {
  const Outcome Whole = ReadEveryWay(Stream);
  for (std::size_t Cut = 1; Cut < Stream.size(); ++Cut)
    EXPECT_EQ(Read(Stream, {Cut, Stream.size()}), Whole) << "cut at " << Cut;
  return Whole.Error;
}

TEST(StreamReaderTest, SaysWhereWindowsPowerShellRewroteTheLineEnds) {
  const std::string Advice =
      "; its line ends are rewritten, as Windows PowerShell 5.1 does between "
      "programs: use cmd.exe, PowerShell 7.4 or later, or --run";
  for (const char *Name : {"run.stream.gz", "busy.stream.gz"}) {
    SCOPED_TRACE(Name);
    const std::string Saved = SavedStream(Name);
    // The positions below are found in Saved, so it must begin as a run does.
    ASSERT_EQ(Saved.compare(0, test::BannerBytes.size(), test::BannerBytes), 0)
        << "not a saved run of vexmor's";
    // Where the status lines begin; everything before it is the start-up lines, passed straight in
    // the second stream.
    const std::size_t Header = Saved.find(CurrentLabel);
    // One past pass 1's CR. After rewriting, that CR is followed by the LF of its new CR LF, and
    // this is the byte the refusal names.
    const std::size_t FirstPass = Saved.find('\r', Header) + 1;
    // The whole run piped through it; and one whose start-up lines came
    // straight, its status lines through it.
    EXPECT_EQ(ErrorSplitAtEveryByte(ThroughWindowsPowerShell(Saved)),
              "not vexmor's output: no banner at its start at byte 11: found "
              "\"Vexmor v1.0\\r\"" +
                  Advice);
    EXPECT_EQ(
        ErrorSplitAtEveryByte(Saved.substr(0, Header) +
                              ThroughWindowsPowerShell(Saved.substr(Header))),
        "not vexmor's output: a line that is neither a status line nor "
        "a report at byte " +
            std::to_string(FirstPass) + " (after pass 1): found \"\\n\"" +
            Advice);
  }
}

TEST(StreamReaderTest, NamesUtf16ByItsFirstByteHoweverTheBytesCome) {
  // A first byte cut from the second must give the same words, whether the
  // second makes a byte order mark or not.
  const std::string Utf16 =
      "not vexmor's output: it starts as UTF-16 text does (with a byte order "
      "mark), as Windows PowerShell 5.1's > and Out-File save text; save "
      "vexmor's output with cmd's > (cmd /c \"vexmor > run.raw\") or record "
      "it with --run";
  for (const char *Stream : {"\xFF\xFE"
                             "V",
                             "\xFE\xFF", "\xFF\xFF", "\xFE", "0\xFF\xFE"}) {
    SCOPED_TRACE(Stream);
    const std::string Error = ErrorSplitAtEveryByte(Stream);
    // Every stream whose first byte is 0xFF or 0xFE, a byte order mark or not, gets the UTF-16
    // message, even the lone "\xFE". The stream starting with '0' must get some other verdict.
    EXPECT_EQ(Error == Utf16, Stream[0] != '0') << Error;
  }
}

TEST(StreamReaderTest, TheReportsShapeComesFromItsTemplate) {
  const ReportShape Shape = ReadReportShape();
  // Known must be true before the parts are compared, or they would be compared against an unread
  // shape.
  ASSERT_TRUE(Shape.Known);
  EXPECT_EQ(Shape.Start, "Exception ");
  EXPECT_EQ(Shape.BeforeModule, " in module ");
  EXPECT_EQ(Shape.BeforeOffset, " at ");
  EXPECT_EQ(Shape.AfterOffset, ".\r\n");
  EXPECT_EQ(Shape.AfterMessage, "\r\n");
}

TEST(StreamReaderTest, LearnsTheDecimalMark) {
  StreamReader Reader;
  std::vector<StreamEvent> Events;
  ASSERT_TRUE(Reader.Feed(Start + StatusLine("3", "3"), Events).IsOk());
  // A status line of whole figures shows no mark, so the reader has not learned one yet.
  EXPECT_EQ(Reader.DecimalMark(), std::nullopt);
  ASSERT_TRUE(Reader.Feed(CommaLine, Events).IsOk());
  EXPECT_EQ(Reader.DecimalMark(), ',');
  // The comma figure is parsed to the same double as the literal written with a point.
  EXPECT_EQ(Events.back().Current.Value, 2.999999985);
}

} // namespace
} // namespace vexmor::log
