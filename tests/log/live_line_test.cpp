//===- tests/log/live_line_test.cpp - The live line at every width --------===//
//
// The live line's fields at the terminal widths people use, the order it
// drops them in, the sparkline's glyphs and scale, and a resize followed
// through the system-call table with a SIGWINCH raised in this process.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/live_line.h"
#include "log/record/run_record.h"
#include "log/system/posix/system_calls.h"
#include "log/text/fixed_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace vexmor::log {
namespace {

using test::FakeClock;

const char *const LongFigures[] = {"5.66637802915385", "4.12345678901234",
                                   "3.98765432109876", "6.01234567890123"};

/// A run of about 90 seconds at 1000 MHz with figures of 15 digits, each
/// held for ten passes (about a second).
struct NinetySeconds {
  NinetySeconds() {
    for (int Pass = 0; Pass < 850; ++Pass) {
      const Figure Current = *ReadFigure(LongFigures[Pass / 10 % 4], '.');
      Last = Record.Add(Current, Current, 1000);
      Recent.Add(Last);
    }
  }
  RunRecord Record{6};
  Sparkline Recent;
  PassRow Last;
};

const char AsciiLevels[] = ".:-=+*#@";

/// The sparkline at the line's end: its columns, 0 when there is none.
std::size_t SparkColumnsOf(const std::string &Line, Glyphs Kind) {
  const std::size_t Start = Line.rfind("  ");
  if (Start == std::string::npos)
    return 0;
  const std::string Last = Line.substr(Start + 2);
  if (Kind == Glyphs::Blocks)
    return Last.rfind("\xE2\x96", 0) == 0 ? DisplayColumns(Last) : 0;
  const bool AllLevels =
      !Last.empty() && Last.find_first_not_of(AsciiLevels) == std::string::npos;
  return AllLevels ? Last.size() : 0;
}

/// The fields of Line, in the order they are dropped.
enum Field { PerCycle, Core, Average, Spark, Time, FieldCount };

std::vector<bool> FieldsOf(const std::string &Line, const PassRow &Row,
                           Glyphs Kind) {
  std::vector<bool> Shown(FieldCount);
  Shown[PerCycle] = Line.find(" if 6 instructions/cycle") != std::string::npos;
  Shown[Core] = Line.find("  core ~0.") != std::string::npos;
  Shown[Average] = Line.find("  average " + std::string(Row.Average.Text())) !=
                   std::string::npos;
  Shown[Spark] = SparkColumnsOf(Line, Kind) > 0;
  Shown[Time] =
      Line.find("  " + FixedText(Row.Seconds, 1) + " s") != std::string::npos;
  return Shown;
}

TEST(LiveLineLayoutTest, FitsEachWidthDroppingTheLeastImportantFirst) {
  const NinetySeconds Run;
  const std::string Kept = "pass 850  current " + std::string(LongFigures[0]);
  ASSERT_EQ(Run.Last.Pass, 850U);
  ASSERT_EQ(Run.Last.Current.Text(), LongFigures[0]);
  const struct {
    std::size_t Columns;
    std::vector<bool> Shown; ///< PerCycle, Core, Average, Spark, Time
  } Cases[] = {
      {200, {true, true, true, true, true}},
      {120, {true, true, true, true, true}},
      {80, {false, false, true, true, true}},
      {60, {false, false, false, true, true}},
      {40, {false, false, false, false, false}},
      {20, {false, false, false, false, false}},
  };
  for (const Glyphs Kind : {Glyphs::Blocks, Glyphs::Ascii}) {
    for (const auto &Case : Cases) {
      SCOPED_TRACE(Case.Columns);
      const std::string Line =
          LiveText(Run.Last, 6, Run.Recent, Case.Columns, Kind);
      EXPECT_LT(DisplayColumns(Line), Case.Columns) << Line;
      EXPECT_EQ(FieldsOf(Line, Run.Last, Kind), Case.Shown) << Line;
      // The pass and the current figure stay, cut short below 40 columns.
      if (Case.Columns < 40) {
        EXPECT_EQ(Line, Kept.substr(0, Case.Columns - 1));
      }
      EXPECT_EQ(Line.rfind("pass 850  ", 0), 0U) << Line;
      EXPECT_EQ(Line.find(Kept.substr(8)) == std::string::npos,
                Case.Columns < 40)
          << Line;
      EXPECT_EQ(Line.find_first_of("\r\n\x1b"), std::string::npos);
      // Blocks in a UTF-8 locale only; the last minute at most.
      EXPECT_EQ(Line.find('\xE2') != std::string::npos,
                Kind == Glyphs::Blocks && Case.Shown[Spark])
          << Line;
      EXPECT_EQ(SparkColumnsOf(Line, Kind) == SparkColumns,
                Case.Columns == 200);
    }
  }
}

TEST(LiveLineLayoutTest, NarrowerNeverShowsAFieldAWiderDropped) {
  const NinetySeconds Run;
  for (const Glyphs Kind : {Glyphs::Blocks, Glyphs::Ascii}) {
    std::vector<std::size_t> DropOrder;
    std::vector<bool> Before(FieldCount, true);
    for (std::size_t Columns = 220; Columns >= 1; --Columns) {
      const std::string Line = LiveText(Run.Last, 6, Run.Recent, Columns, Kind);
      ASSERT_LT(DisplayColumns(Line), Columns) << Line;
      const std::vector<bool> Shown = FieldsOf(Line, Run.Last, Kind);
      for (std::size_t F = 0; F < FieldCount; ++F) {
        ASSERT_FALSE(Shown[F] && !Before[F]) << F << " back at " << Columns;
        if (Before[F] && !Shown[F])
          DropOrder.push_back(F);
      }
      Before = Shown;
    }
    EXPECT_EQ(DropOrder,
              (std::vector<std::size_t>{PerCycle, Core, Average, Spark, Time}));
  }
}

PassRow RowAt(double Seconds, const char *Current) {
  PassRow Row;
  Row.Seconds = Seconds;
  Row.Current = *ReadFigure(Current, '.');
  return Row;
}

TEST(SparklineTest, ScalesTheLatestSecondsBetweenTheirLeastAndGreatest) {
  Sparkline Eight;
  for (int Second = 1; Second <= 8; ++Second) {
    // Two passes a second: the column is their mean.
    Eight.Add(RowAt(Second + 0.1, std::to_string(Second).c_str()));
    Eight.Add(RowAt(Second + 0.6, std::to_string(Second + 2).c_str()));
    // What has no height is left out: no column of its own, no mean moved.
    for (const char *Nothing : {"0", "-1", "NAN", "INF"})
      Eight.Add(RowAt(Second + 0.7, Nothing));
  }
  EXPECT_EQ(Eight.Text(8, Glyphs::Blocks),
            "\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588");
  EXPECT_EQ(Eight.Text(8, Glyphs::Ascii), AsciiLevels);
  EXPECT_EQ(Eight.Text(3, Glyphs::Ascii), ".+@"); // 6, 7, 8 among themselves

  Sparkline Minutes; // the ring keeps the last minute, the oldest dropped
  for (int Second = 0; Second < 150; ++Second)
    Minutes.Add(RowAt(Second, std::to_string(Second % 100 + 1).c_str()));
  EXPECT_EQ(Minutes.Size(), SparkColumns);
  const std::string All = Minutes.Text(200, Glyphs::Ascii);
  ASSERT_EQ(All.size(), SparkColumns);
  // Seconds 90 to 149: 91 to 100, then 1 to 50.
  EXPECT_EQ(All.substr(9, 2), "@.");

  Sparkline Flat;
  for (int Second = 0; Second < 3; ++Second)
    Flat.Add(RowAt(Second, "2.5"));
  EXPECT_EQ(Flat.Text(8, Glyphs::Ascii), "===");
  EXPECT_EQ(Sparkline().Text(8, Glyphs::Blocks), "");
}

TEST(LiveLineLayoutTest, BlocksOnlyWhereTheLocaleIsUtf8) {
  const struct {
    const char *LcAll, *LcCtype, *Lang;
    Glyphs Expected;
  } Cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", Glyphs::Blocks},
      {"", "", "C.utf8", Glyphs::Blocks}, // empty is unset
      {nullptr, "de_DE.utf8@euro", "C", Glyphs::Blocks},
      {"C", nullptr, "en_US.UTF-8", Glyphs::Ascii}, // LC_ALL first
      {"POSIX", nullptr, nullptr, Glyphs::Ascii},
      {nullptr, nullptr, "ja_JP.eucJP", Glyphs::Ascii},
      {nullptr, nullptr, "en_US.UTF-16", Glyphs::Ascii},
      {nullptr, nullptr, nullptr, Glyphs::Ascii},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(GlyphsOfLocale(Case.LcAll, Case.LcCtype, Case.Lang),
              Case.Expected)
        << (Case.LcAll ? Case.LcAll : "-") << " "
        << (Case.LcCtype ? Case.LcCtype : "-") << " "
        << (Case.Lang ? Case.Lang : "-");
}

/// The columns Drawn takes on a screen: its escape sequences and carriage
/// return take none.
std::size_t VisibleColumns(const std::string &Drawn) {
  std::string Shown;
  for (std::size_t I = 0; I < Drawn.size(); ++I) {
    if (Drawn[I] == '\x1b')
      I = Drawn.find_first_of("AJK", I);
    else if (Drawn[I] != '\r')
      Shown += Drawn[I];
  }
  return DisplayColumns(Shown);
}

/// The terminal's width, set by the test, beside the clock and the writes.
struct FakeTerminal : FakeClock {
  FakeTerminal() {
    Width = 0;
    System().WindowSize = [](int, winsize *Out) {
      Out->ws_col = Width;
      return 0;
    };
  }
  /// What the latest redraw wrote, from its carriage return on.
  static std::string LastDrawn() {
    std::string Last = Written.substr(Written.rfind('\r'));
    Written.clear();
    return Last;
  }
  static inline unsigned short Width = 0;
};

TEST(LiveLineTest, FollowsTheTerminalsWidthThroughAResize) {
  struct sigaction Before = {};
  sigaction(SIGWINCH, nullptr, &Before);
  const FakeTerminal Terminal;
  const NinetySeconds Run;
  FakeTerminal::Width = 120;
  LiveLine Live(2, 6, Glyphs::Blocks);
  struct sigaction Installed = {};
  sigaction(SIGWINCH, nullptr, &Installed);
  EXPECT_NE(Installed.sa_flags & SA_RESTART, 0) << "a resize cuts reads short";
  const auto Draw = [&] {
    FakeTerminal::Now += MinRedrawNanoseconds;
    EXPECT_TRUE(Live.Pass(Run.Last).IsOk());
    EXPECT_TRUE(Live.Flush().IsOk());
    return FakeTerminal::LastDrawn();
  };
  const std::string Wide = Draw();
  EXPECT_EQ(Wide.substr(0, 6), "\rpass ");
  EXPECT_GT(VisibleColumns(Wide), 100U);
  EXPECT_LT(VisibleColumns(Wide), 120U);
  EXPECT_NE(Wide.find("\xE2\x96"), std::string::npos) << Wide;

  FakeTerminal::Width = 50;
  ASSERT_EQ(raise(SIGWINCH), 0);
  const std::string Narrow = Draw();
  // A terminal that reflows put the wide line on rows above: they go too.
  const std::string Erased =
      "\r\x1b[" + std::to_string((VisibleColumns(Wide) - 1) / 50) + "A\x1b[J";
  EXPECT_EQ(Narrow.rfind(Erased + "pass 850  ", 0), 0U) << Narrow;
  EXPECT_LT(VisibleColumns(Narrow), 50U) << Narrow;

  // A terminal that says no width is taken as 80 columns.
  FakeTerminal::Width = 0;
  ASSERT_EQ(raise(SIGWINCH), 0);
  const std::string Unknown = Draw();
  EXPECT_EQ(Unknown.rfind("\r\x1b[Jpass 850  ", 0), 0U) << Unknown;
  EXPECT_LT(VisibleColumns(Unknown), UnknownColumns);
  EXPECT_GT(VisibleColumns(Unknown), 50U);
  sigaction(SIGWINCH, &Before, nullptr);
}

TEST(LiveLineTest, IsDrawnAtMostTenTimesASecondAndOnceMoreAtTheEnd) {
  const FakeClock Fake;
  LiveLine Live(2, 6, Glyphs::Ascii);
  RunRecord Record(6);
  const Figure Three = *ReadFigure("3", '.');
  // A thousand passes in half a second, flushed one by one.
  for (int Pass = 0; Pass < 1000; ++Pass) {
    ASSERT_TRUE(Live.Pass(Record.Add(Three, Three, 2500)).IsOk());
    ASSERT_TRUE(Live.Flush().IsOk());
    FakeClock::Now += 500'000;
  }
  RunEnd End;
  End.Record = &Record;
  ASSERT_TRUE(Live.End(End).IsOk());
  std::size_t Lines = 0;
  for (const char C : FakeClock::Written)
    Lines += C == '\r' ? 1U : 0U;
  EXPECT_EQ(Lines, 6U); // at 0, 100, 200, 300 and 400 ms, and the end's
  EXPECT_NE(FakeClock::Written.find("\rpass 1000 "), std::string::npos);
  EXPECT_EQ(FakeClock::Written.back(), '\n');
}

} // namespace
} // namespace vexmor::log
