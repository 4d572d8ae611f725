//===- tests/log/stream_reader_test.cpp - vexmor's output, read back ------===//
//
// One table of streams, each read whole and a byte at a time (on a pipe a
// line may arrive in any number of pieces): the same events, the same end.
//
//===----------------------------------------------------------------------===//

#include "log/stream_reader.h"
#include "support/report_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexmor::log {
namespace {

using Kind = StreamEvent::Kind;

const std::string Start = test::BannerBytes + "Correction: -3\r\n";
const std::string Line = "Current: 3 Inst_takt: 3cycl 6   \r";
const std::string CommaLine =
    "Current: 2,999999985 Inst_takt: 3,0000000075cycl 6   \r";
const std::string Report = "Exception EZeroDivide in module vexmor at "
                           "000011D0.\r\nFloating point division by zero."
                           "\r\n\r\n";
const std::string RuntimeError =
    std::string("Runtime error 218 at 00005555DEADBEEF") + '\0' + "\r\n";

struct Outcome {
  std::vector<StreamEvent> Events;
  bool Vexmors = true; ///< Feed and Finish both took it
  std::string Error;
  std::size_t CutShort = 0;
};

Outcome Read(const std::string &Stream, std::size_t Piece) {
  Outcome Out;
  StreamReader Reader;
  for (std::size_t At = 0; At < Stream.size() && Out.Vexmors; At += Piece)
    Out.Vexmors =
        Reader.Feed(std::string_view(Stream).substr(At, Piece), Out.Events);
  Out.Vexmors = Out.Vexmors && Reader.Finish();
  Out.Error = Reader.Error();
  Out.CutShort = Reader.CutShortBytes();
  return Out;
}

TEST(StreamReaderTest, ReadsVexmorsOutputAndNothingElse) {
  const struct {
    const char *Name;
    std::string Stream;
    std::vector<Kind> Events;
    std::string Error; ///< a part of the error; empty: the stream is taken
    std::size_t CutShort = 0;
  } Cases[] = {
      {"banner and correction", Start, {Kind::Correction}, ""},
      {"passes",
       Start + Line + Line,
       {Kind::Correction, Kind::Status, Kind::Status},
       ""},
      {"the comma mark",
       Start + CommaLine,
       {Kind::Correction, Kind::Status},
       ""},
      {"a last line cut short",
       Start + Line + Line.substr(0, 20),
       {Kind::Correction, Kind::Status},
       "",
       20},
      {"a failure report in the stream",
       Start + Line + Report,
       {Kind::Correction, Kind::Status, Kind::Report},
       ""},
      {"a report before any output", Report, {Kind::Report}, ""},
      {"the start-up failure's line", RuntimeError, {Kind::RuntimeError}, ""},
      {"empty input", "", {}, "the input is empty"},
      {"not vexmor's",
       "hello, world\n",
       {},
       "no banner at its start at byte 0"},
      {"a foreign line among the passes",
       Start + Line + "garbage\r",
       {Kind::Correction, Kind::Status},
       "neither a status line nor a report at byte 78 (after pass 1)"},
      {"a status line with no number",
       Start + "Current: x Inst_takt: 3cycl 6   \r",
       {Kind::Correction},
       "figures are no numbers"},
      {"two decimal marks",
       Start + Line.substr(0, 9) + "2,5 Inst_takt: 2.5cycl 6   \r",
       {Kind::Correction},
       "figures are no numbers"},
      {"bytes after the report",
       Start + Report + Line,
       {Kind::Correction, Kind::Report},
       "after the end of the run"},
      {"the banner cut short",
       Start.substr(0, 10),
       {},
       "start-up lines cut short"},
  };
  for (const auto &Case : Cases) {
    for (const std::size_t Piece : {Case.Stream.size() + 1, std::size_t{1}}) {
      SCOPED_TRACE(std::string(Case.Name) + ", pieces of " +
                   std::to_string(Piece));
      const Outcome Got = Read(Case.Stream, Piece);
      std::vector<Kind> Kinds;
      for (const StreamEvent &Event : Got.Events)
        Kinds.push_back(Event.What);
      EXPECT_EQ(Kinds, Case.Events);
      EXPECT_EQ(Got.Vexmors, Case.Error.empty());
      EXPECT_NE(Got.Error.find(Case.Error), std::string::npos) << Got.Error;
      EXPECT_EQ(Got.CutShort, Case.CutShort);
    }
  }
}

TEST(StreamReaderTest, HandsOverTheTextsAsPrinted) {
  std::vector<StreamEvent> Events;
  StreamReader Reader;
  ASSERT_TRUE(Reader.Feed(Start + CommaLine + Report, Events));
  ASSERT_EQ(Events.size(), 3u);
  EXPECT_EQ(Events[0].First, "-3");
  EXPECT_EQ(Events[1].First, "2,999999985");
  EXPECT_EQ(Events[1].Second, "3,0000000075");
  EXPECT_EQ(Reader.DecimalMark(), ',');
  EXPECT_EQ(Events[2].First, "EZeroDivide");
  EXPECT_EQ(Events[2].Second, "Floating point division by zero.");
}

} // namespace
} // namespace vexmor::log
