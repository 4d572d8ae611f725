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

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <regex>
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
      Rows.push_back(Last);
    }
  }
  /// Gives Live every pass but the last, undrawn.
  void Feed(LiveLine &Live) const {
    for (std::size_t Row = 0; Row + 1 < Rows.size(); ++Row)
      EXPECT_TRUE(Live.Pass(Rows[Row]).IsOk());
  }
  RunRecord Record{6};
  std::vector<PassRow> Rows;
  Sparkline Recent;
  PassRow Last;
};

/// The fields Line shows, each found by its label.
std::array<bool, LiveFieldCount> FieldsOf(const std::string &Line) {
  std::array<bool, LiveFieldCount> Shown{};
  const auto Set = [&](LiveField Field, bool Is) {
    Shown[static_cast<std::size_t>(Field)] = Is;
  };
  const auto Holds = [&](const char *Label) {
    return Line.find(Label) != std::string::npos;
  };
  Set(LiveField::PerCycle, Holds(" if 6 instructions/cycle"));
  Set(LiveField::Core, Holds("  core "));
  Set(LiveField::Average, Holds("  average "));
  Set(LiveField::Spark, Holds("  0.."));
  Set(LiveField::OnCpu, Holds("  on CPU "));
  Set(LiveField::Time,
      std::regex_search(Line, std::regex("  [0-9]+:[0-5][0-9]:[0-5][0-9]")));
  Set(LiveField::Pass, Line.rfind("pass ", 0) == 0);
  Set(LiveField::Current, Holds("  current "));
  return Shown;
}

std::array<bool, LiveFieldCount>
FieldSet(std::initializer_list<LiveField> Fields) {
  std::array<bool, LiveFieldCount> Out{};
  for (const LiveField Field : Fields)
    Out[static_cast<std::size_t>(Field)] = true;
  return Out;
}

/// Where each label of Line starts; a label it lacks, npos.
std::vector<std::size_t> LabelColumns(const std::string &Line) {
  std::vector<std::size_t> Out;
  for (const char *Label :
       {"  current ", "  average ", "  on CPU ", "  core ", "  0.."})
    Out.push_back(Line.find(Label));
  return Out;
}

/// A row of the run at pass 850 whose current and average figures are
/// Text.
PassRow RowOf(const char *Text) {
  PassRow Row;
  Row.Pass = 850;
  Row.Seconds = 85.3;
  Row.Current = *ReadFigure(Text, '.');
  Row.Average = Row.Current;
  Row.CoreMhz = 2410;
  return Row;
}

TEST(LiveLineLayoutTest, TheFieldsShownDependOnTheWidthAlone) {
  using enum LiveField;
  const struct {
    std::size_t Columns;
    std::array<bool, LiveFieldCount> Shown;
  } Cases[] = {
      {30, FieldSet({Pass, Current})},
      {40, FieldSet({Pass, Current, Time})},
      {50, FieldSet({Pass, Current, Time})},
      {72, FieldSet({Pass, Current, Time, OnCpu, Spark})},
      {80, FieldSet({Pass, Current, Time, OnCpu, Spark})},
      {120, FieldSet({Pass, Current, Time, OnCpu, Spark, Average, Core})},
      {200, FieldSet({Pass, Current, Time, OnCpu, Spark, Average, Core,
                      LiveField::PerCycle})},
  };
  // Figures of 14, 15 and 16 characters, and those that are no number.
  const char *const Texts[] = {"5.836442511639",
                               "5.8364425116395",
                               "5.83644251163951",
                               "12.3456789012345",
                               "-0.1157439857439",
                               "INF",
                               "NAN",
                               "-INF"};
  const NinetySeconds Run;
  const Sparkline Empty;
  const LiveAccount Accounted{2618.4, 0.583};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Columns);
    EXPECT_EQ(LiveFields(Case.Columns, 6), Case.Shown);
    std::optional<std::vector<std::size_t>> Labels;
    for (const char *Text : Texts)
      for (const Sparkline *Recent : {&Empty, &Run.Recent})
        for (const std::optional<LiveAccount> &Account :
             {std::optional<LiveAccount>(), std::optional(Accounted)})
          for (const Glyphs Kind : {Glyphs::Blocks, Glyphs::Ascii}) {
            const std::string Line =
                LiveText(RowOf(Text), 6, Account, *Recent, Case.Columns, Kind);
            SCOPED_TRACE(Line);
            EXPECT_EQ(FieldsOf(Line), Case.Shown);
            EXPECT_LE(DisplayColumns(Line), Case.Columns - LiveMargin);
            EXPECT_EQ(Line.find_first_of("\r\n\x1b"), std::string::npos);
            // Every field where it was: none moves with a figure's text.
            if (!Labels)
              Labels = LabelColumns(Line);
            EXPECT_EQ(LabelColumns(Line), *Labels);
          }
  }
}

TEST(LiveLineLayoutTest, NarrowerNeverShowsAFieldAWiderDropped) {
  const NinetySeconds Run;
  std::vector<LiveField> DropOrder;
  std::array<bool, LiveFieldCount> Before{};
  Before.fill(true);
  for (std::size_t Columns = 220; Columns >= 1; --Columns) {
    const std::string Line =
        LiveText(Run.Last, 6, std::nullopt, Run.Recent, Columns, Glyphs::Ascii);
    ASSERT_LE(DisplayColumns(Line), Columns > 3 ? Columns - 3 : 0) << Line;
    if (Columns < 30) {
      // The pass and the figure, cut short.
      EXPECT_EQ(Line, LiveText(Run.Last, 6, std::nullopt, Run.Recent, 30,
                               Glyphs::Ascii)
                          .substr(0, Columns > 3 ? Columns - 3 : 0));
      continue;
    }
    const std::array<bool, LiveFieldCount> Shown = FieldsOf(Line);
    ASSERT_EQ(Shown, LiveFields(Columns, 6)) << Line;
    for (std::size_t F = 0; F < LiveFieldCount; ++F) {
      ASSERT_FALSE(Shown[F] && !Before[F]) << F << " back at " << Columns;
      if (Before[F] && !Shown[F])
        DropOrder.push_back(static_cast<LiveField>(F));
    }
    Before = Shown;
  }
  using enum LiveField;
  EXPECT_EQ(DropOrder, (std::vector<LiveField>{LiveField::PerCycle, Core,
                                               Average, Spark, OnCpu, Time}));
  // The whole minute where the terminal is wide enough.
  const std::string Wide =
      LiveText(Run.Last, 6, std::nullopt, Run.Recent, 220, Glyphs::Ascii);
  EXPECT_EQ(Wide.size() - Wide.find_last_of(' ') - 1, SparkColumns) << Wide;
}

TEST(LiveLineLayoutTest, FiguresTakeAFixedWidth) {
  const double Inf = std::numeric_limits<double>::infinity();
  const struct {
    double Value;
    std::size_t Width;
    int Decimals;
    const char *Expected;
  } Cases[] = {
      {5.66637802915385, 6, 3, " 5.666"},
      {5.6, 6, 3, " 5.600"},
      {12.3456789012345, 6, 3, "12.346"},
      {-0.115, 6, 3, "-0.115"},
      {123.456, 6, 3, "123.46"},
      {1234.5678, 6, 3, "1234.6"},
      {123456.7, 6, 3, "123457"},
      {100000000, 6, 3, " 1.0e8"},
      {-123456789, 6, 3, "-1.2e8"},
      {Inf, 6, 3, "   INF"},
      {-Inf, 6, 3, "  -INF"},
      {std::nan(""), 6, 3, "   NAN"},
      {2.6184, 4, 2, "2.62"},
      {12.34, 4, 2, "12.3"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(FixedWidthText(Case.Value, Case.Width, Case.Decimals),
              Case.Expected)
        << Case.Value;
}

TEST(LiveLineLayoutTest, TheClockIsTheAccountsOrALowerBound) {
  const PassRow Row = RowOf("5.8364425116395");
  const struct {
    std::optional<LiveAccount> Account;
    const char *Core, *Share;
  } Cases[] = {
      // No account (yet): the figure's estimate counts the time off a
      // CPU too.
      {std::nullopt, "  core >=2.41 GHz", "  on CPU  --%"},
      {LiveAccount{2618.4, 0.583}, "  core  ~2.62 GHz", "  on CPU  58%"},
      {LiveAccount{2618.4, 1}, "  core  ~2.62 GHz", "  on CPU 100%"},
      // An account without time on a CPU has no clock of its own.
      {LiveAccount{0, 0}, "  core >=2.41 GHz", "  on CPU   0%"},
  };
  for (const auto &Case : Cases) {
    const std::string Line =
        LiveText(Row, 6, Case.Account, Sparkline(), 200, Glyphs::Ascii);
    EXPECT_NE(Line.find(Case.Core), std::string::npos) << Line;
    EXPECT_NE(Line.find(Case.Share), std::string::npos) << Line;
  }
}

PassRow RowAt(double Seconds, const char *Current) {
  PassRow Row;
  Row.Seconds = Seconds;
  Row.Current = *ReadFigure(Current, '.');
  return Row;
}

TEST(SparklineTest, ScalesTheLatestSecondsFromZeroToTheirGreatest) {
  Sparkline Eight;
  for (int Second = 1; Second <= 8; ++Second) {
    // Two passes a second: the column is their mean, 8 to 15.
    Eight.Add(RowAt(Second + 0.1, std::to_string(Second + 6).c_str()));
    Eight.Add(RowAt(Second + 0.6, std::to_string(Second + 8).c_str()));
    // What has no height is left out: no column of its own, no mean moved.
    for (const char *Nothing : {"0", "-1", "NAN", "INF"})
      Eight.Add(RowAt(Second + 0.7, Nothing));
  }
  EXPECT_EQ(Eight.Top(8), 15);
  // Heights in proportion to the figures: 8/15 of the scale is not its
  // foot.
  EXPECT_EQ(Eight.Text(8, Glyphs::Ascii), "++**##@@");
  EXPECT_EQ(Eight.Text(8, Glyphs::Blocks),
            "\u2585\u2585\u2586\u2586\u2587\u2587\u2588\u2588");
  EXPECT_EQ(Eight.Top(3), 15); // 13, 14, 15 among themselves
  EXPECT_EQ(Eight.Text(3, Glyphs::Ascii), "#@@");

  const struct {
    std::vector<const char *> Figures;
    double Top;
    const char *Drawn;
  } Cases[] = {
      // A 10% wobble moves a bar by one height, not across the scale.
      {{"5", "5.5", "5", "5.5"}, 5.5, "#@#@"},
      // A pass that took twice as long stands twice as high.
      {{"2.5", "5", "2.5"}, 5, "+@+"},
      // The top rounded up to a tenth, from 100 on to a whole number.
      {{"6.01", "3"}, 6.1, "@="},
      {{"100.2", "50"}, 101, "@="},
      {{"2.5", "2.5", "2.5"}, 2.5, "@@@"},
  };
  for (const auto &Case : Cases) {
    Sparkline Recent;
    for (std::size_t Second = 0; Second < Case.Figures.size(); ++Second)
      Recent.Add(RowAt(static_cast<double>(Second), Case.Figures[Second]));
    EXPECT_DOUBLE_EQ(Recent.Top(8), Case.Top) << Case.Drawn;
    EXPECT_EQ(Recent.Text(8, Glyphs::Ascii), Case.Drawn);
  }

  // The mean of 1.1 and 1.3 is a hair above 1.2: no tenth more for it.
  Sparkline Hair;
  Hair.Add(RowAt(0.1, "1.1"));
  Hair.Add(RowAt(0.6, "1.3"));
  EXPECT_DOUBLE_EQ(Hair.Top(8), 1.2);

  Sparkline Minutes; // the ring keeps the last minute, the oldest dropped
  for (int Second = 0; Second < 150; ++Second)
    Minutes.Add(RowAt(Second, std::to_string(Second % 100 + 1).c_str()));
  EXPECT_EQ(Minutes.Size(), SparkColumns);
  const std::string All = Minutes.Text(200, Glyphs::Ascii);
  ASSERT_EQ(All.size(), SparkColumns);
  // Seconds 90 to 149: 91 to 100, then 1 to 50.
  EXPECT_EQ(All.substr(9, 2), "@.");
  EXPECT_EQ(Sparkline().Text(8, Glyphs::Blocks), "");
  EXPECT_EQ(Sparkline().Top(8), 0);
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

/// The terminal's width and TERM, set by the test, beside the clock and
/// the writes; TERM as it was after it.
struct FakeTerminal : FakeClock {
  explicit FakeTerminal(const char *Term = "xterm-256color") {
    Width = 0;
    System().WindowSize = [](int, winsize *Out) {
      Out->ws_col = Width;
      return 0;
    };
    if (const char *Old = std::getenv("TERM"))
      OldTerm = Old;
    if (Term)
      setenv("TERM", Term, 1);
    else
      unsetenv("TERM");
  }
  ~FakeTerminal() {
    if (OldTerm)
      setenv("TERM", OldTerm->c_str(), 1);
    else
      unsetenv("TERM");
  }
  FakeTerminal(const FakeTerminal &) = delete;
  FakeTerminal &operator=(const FakeTerminal &) = delete;
  /// What the latest redraw wrote, from its carriage return on.
  static std::string LastDrawn() {
    std::string Last = Written.substr(Written.rfind('\r'));
    Written.clear();
    return Last;
  }
  static inline unsigned short Width = 0;
  std::optional<std::string> OldTerm;
};

/// Passes the latest row of Run to Live and flushes it a redraw later:
/// what it drew.
std::string Redrawn(LiveLine &Live, const PassRow &Row) {
  FakeTerminal::Now += MinRedrawNanoseconds;
  EXPECT_TRUE(Live.Pass(Row).IsOk());
  EXPECT_TRUE(Live.Flush().IsOk());
  return FakeTerminal::LastDrawn();
}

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
  Run.Feed(Live);
  const std::string Wide = Redrawn(Live, Run.Last);
  EXPECT_EQ(Wide.substr(0, 6), "\rpass ");
  EXPECT_GT(VisibleColumns(Wide), 100U);
  EXPECT_LE(VisibleColumns(Wide), 120U - LiveMargin);
  EXPECT_NE(Wide.find("\xE2\x96"), std::string::npos) << Wide;

  FakeTerminal::Width = 50;
  ASSERT_EQ(raise(SIGWINCH), 0);
  const std::string Narrow = Redrawn(Live, Run.Last);
  // A terminal that reflows put the wide line on rows above: they go too,
  // a row at a time (tmux scrolls a screen erased from its top into its
  // history), and the line is drawn on the first of them.
  ASSERT_EQ((VisibleColumns(Wide) - 1) / 50, 2U);
  const std::string Erased =
      "\r\x1b[2A\x1b[2K\x1b[1B\x1b[2K\x1b[1B\x1b[2K\x1b[2A";
  EXPECT_EQ(Narrow.rfind(Erased + "pass    850  ", 0), 0U) << Narrow;
  EXPECT_LE(VisibleColumns(Narrow), 50U - LiveMargin) << Narrow;

  // A terminal that says no width is taken as 80 columns.
  FakeTerminal::Width = 0;
  ASSERT_EQ(raise(SIGWINCH), 0);
  const std::string Unknown = Redrawn(Live, Run.Last);
  EXPECT_EQ(Unknown.rfind("\r\x1b[2Kpass    850  ", 0), 0U) << Unknown;
  EXPECT_EQ(VisibleColumns(Unknown), UnknownColumns - LiveMargin);
  sigaction(SIGWINCH, &Before, nullptr);
}

TEST(LiveLineTest, KeepsTheLastAccountWhilePassesWithoutOneCome) {
  const FakeTerminal Terminal;
  FakeTerminal::Width = 120;
  LiveLine Live(2, 6, Glyphs::Ascii);
  PassRow Row = RowOf("5.8364425116395");
  const std::string Before = Redrawn(Live, Row);
  EXPECT_NE(Before.find("  on CPU  --%  core >=2.41 GHz"), std::string::npos)
      << Before;
  // An account of two passes, 0.05 s on a CPU of 0.1 s: 2 x 10^8 cycles
  // over 0.05 s is 4 GHz.
  PassAccount Two;
  Two.Passes = 2;
  Two.OnCpu = 0.05;
  Two.Waiting = 0.05;
  Row.Account = Two;
  const std::string Accounted = Redrawn(Live, Row);
  EXPECT_NE(Accounted.find("  on CPU  50%  core  ~4.00 GHz"), std::string::npos)
      << Accounted;
  Row.Account.reset();
  ++Row.Pass;
  const std::string After = Redrawn(Live, Row);
  EXPECT_NE(After.find("  on CPU  50%  core  ~4.00 GHz"), std::string::npos)
      << After;
  // An account without time on a CPU has a share but no clock: the last
  // clock stays.
  PassAccount Waited;
  Waited.Waiting = 0.1;
  Row.Account = Waited;
  ++Row.Pass;
  const std::string Waiting = Redrawn(Live, Row);
  EXPECT_NE(Waiting.find("  on CPU   0%  core  ~4.00 GHz"), std::string::npos)
      << Waiting;
  // No field moved: the lines are as wide.
  EXPECT_EQ(VisibleColumns(Before), VisibleColumns(Waiting));
  EXPECT_EQ(VisibleColumns(Before), VisibleColumns(Accounted));
  EXPECT_EQ(VisibleColumns(Before), VisibleColumns(After));
}

TEST(LiveLineTest, EndsOnAClearedRowWithTheLastStateAndALineFeed) {
  const FakeTerminal Terminal;
  FakeTerminal::Width = 80;
  const NinetySeconds Run;
  LiveLine Live(2, 6, Glyphs::Ascii);
  const std::string Drawn = Redrawn(Live, Run.Last);
  // The end draws again though nothing changed: the terminal may have
  // echoed ^C after the line.
  ASSERT_TRUE(Live.End(RunEnd()).IsOk());
  EXPECT_EQ(FakeTerminal::Written,
            "\r\x1b[2K" + Drawn.substr(1, Drawn.size() - 4) + "\n");
  EXPECT_EQ(Drawn.substr(Drawn.size() - 3), "\x1b[K");
}

TEST(LiveLineTest, ATerminalWithoutSequencesGetsBlanksInstead) {
  struct sigaction Before = {};
  sigaction(SIGWINCH, nullptr, &Before);
  for (const char *Term : {"dumb", "", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(Term ? Term : "unset");
    const FakeTerminal Terminal(Term);
    const NinetySeconds Run;
    FakeTerminal::Width = 120;
    LiveLine Live(2, 6, Glyphs::Blocks);
    Run.Feed(Live);
    const std::string Wide = Redrawn(Live, Run.Last);
    FakeTerminal::Width = 60;
    ASSERT_EQ(raise(SIGWINCH), 0);
    const std::string Narrow = Redrawn(Live, Run.Last);
    ASSERT_TRUE(Live.End(RunEnd()).IsOk());
    const std::string Last = FakeTerminal::Written;
    for (const std::string *Drawn : {&Wide, &Narrow, &Last}) {
      EXPECT_EQ(Drawn->find('\x1b'), std::string::npos) << *Drawn;
      EXPECT_EQ(Drawn->rfind("\rpass    850  ", 0), 0U) << *Drawn;
    }
    // Blanks over the wider line, short of the last column; at the end
    // over the ^C after it too.
    const std::string Body =
        LiveText(Run.Last, 6, std::nullopt, Run.Recent, 60, Glyphs::Blocks);
    EXPECT_EQ(VisibleColumns(Wide), 120U - LiveMargin);
    EXPECT_EQ(Narrow, "\r" + Body + std::string(59 - Body.size(), ' '));
    EXPECT_EQ(Last, "\r" + Body + "  \n");
  }
  sigaction(SIGWINCH, &Before, nullptr);
}

TEST(LiveLineTest, IsDrawnAtMostTenTimesASecondAndOnceMoreAtTheEnd) {
  const FakeTerminal Terminal;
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
  EXPECT_NE(FakeClock::Written.find("\r\x1b[2Kpass   1000  "),
            std::string::npos);
  EXPECT_EQ(FakeClock::Written.back(), '\n');
}

} // namespace
} // namespace vexmor::log
