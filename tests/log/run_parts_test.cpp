//===- tests/log/run_parts_test.cpp - The parts of a run's record ---------===//
//
// The counter's rate, the live line, the summary's ranks, the CSV's row,
// the escaping of input and the options, each over the system-call table
// where it calls the system: a clock that runs at a set pace, writes kept.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/output/csv_output.h"
#include "log/output/live_line.h"
#include "log/output/run_summary.h"
#include "log/record/counter_rate.h"
#include "log/run/log_options.h"
#include "log/run/recorder.h"
#include "log/system/posix/system_calls.h"
#include "log/text/escaped_text.h"
#include "log/text/fixed_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

/// The system's table with a clock set by the test and the writes kept;
/// restored at the end.
class FakeSystem {
public:
  FakeSystem() {
    Now = 0;
    Written.clear();
    System().ClockGettime = [](clockid_t, timespec *Out) {
      Out->tv_sec = Now / 1'000'000'000;
      Out->tv_nsec = Now % 1'000'000'000;
      return 0;
    };
    // A counter of 2500 ticks a microsecond, read where the clock stands.
    System().ReadCounter = [] { return Now * 5 / 2; };
    System().Write = [](int, const void *Data, std::size_t Size) {
      Written.append(static_cast<const char *>(Data), Size);
      return static_cast<ssize_t>(Size);
    };
  }
  ~FakeSystem() { System() = RealSystem(); }
  FakeSystem(const FakeSystem &) = delete;
  FakeSystem &operator=(const FakeSystem &) = delete;

  static inline std::int64_t Now = 0; ///< nanoseconds
  static inline std::string Written;
};

TEST(CounterRateTest, IsTheTicksOverTheTimeOnceTheSpanIsLongEnough) {
  const FakeSystem Fake;
  CounterRate Rate;
  EXPECT_EQ(Rate.WaitNeeded(), 0); // nothing to wait for before a start
  FakeSystem::Now = 5'000'000'000;
  Rate.Add(ReadClocks());
  EXPECT_EQ(Rate.Megahertz(), 0);
  EXPECT_EQ(Rate.WaitNeeded(), MinRateSpanNanoseconds);
  FakeSystem::Now += 30'000'000;
  Rate.Add(ReadClocks());
  EXPECT_EQ(Rate.Megahertz(), 0); // too short a stretch yet
  EXPECT_EQ(Rate.WaitNeeded(), MinRateSpanNanoseconds - 30'000'000);
  FakeSystem::Now += 970'000'000;
  Rate.Add(ReadClocks());
  EXPECT_EQ(Rate.SpanNanoseconds(), 1'000'000'000);
  EXPECT_EQ(Rate.WaitNeeded(), 0);
  EXPECT_DOUBLE_EQ(Rate.Megahertz(), 2500);
}

/// An output that keeps the rows it is given.
class KeptRows final : public RunOutput {
public:
  Status Pass(const PassRow &Row) override {
    Rows.push_back(Row);
    return Status::Ok();
  }
  Status End(const RunEnd &Ended) override {
    EndRate = Ended.CounterMhz;
    return Status::Ok();
  }
  std::vector<PassRow> Rows;
  double EndRate = 0;
};

TEST(RecorderTest, WaitsOnceForTheRatesSpanThenUsesTheMeasuredRate) {
  const FakeSystem Fake;
  static std::string Input;
  static std::vector<std::int64_t> Sleeps;
  Input = "Vexmor v1.0\n\rIPC per tick\n\r\r\nCorrection: 0\r\n";
  for (int Pass = 0; Pass < 3; ++Pass)
    Input += "Current: 3 Inst_takt: 3cycl 6   \r";
  Sleeps.clear();
  // The input comes at once, 5 ms after the start; a sleep moves the clock.
  System().Read = [](int, void *Buffer, std::size_t Size) {
    FakeSystem::Now += 5'000'000;
    const std::size_t Count = std::min(Size, Input.size());
    std::memcpy(Buffer, Input.data(), Count);
    Input.erase(0, Count);
    return static_cast<ssize_t>(Count);
  };
  System().Nanosleep = [](const timespec *Wait, timespec *) {
    const std::int64_t Nanoseconds =
        Wait->tv_sec * 1'000'000'000 + Wait->tv_nsec;
    Sleeps.push_back(Nanoseconds);
    FakeSystem::Now += Nanoseconds;
    return 0;
  };
  KeptRows Kept;
  Recorder Run(6, std::nullopt, {&Kept});
  EXPECT_EQ(Run.Run(), Recorded);
  EXPECT_EQ(Sleeps,
            std::vector<std::int64_t>{MinRateSpanNanoseconds - 5'000'000});
  ASSERT_EQ(Kept.Rows.size(), 3U);
  for (const PassRow &Row : Kept.Rows)
    EXPECT_DOUBLE_EQ(Row.CounterMhz, 2500);
  EXPECT_DOUBLE_EQ(Kept.EndRate, 2500);
  // 200 million ticks a pass at 2500 MHz: 0.08 s each.
  EXPECT_DOUBLE_EQ(Kept.Rows.back().Seconds, 0.24);
}

TEST(LiveLineTest, IsDrawnAtMostTenTimesASecondAndOnceMoreAtTheEnd) {
  const FakeSystem Fake;
  LiveLine Live(2, 6, Glyphs::Ascii);
  RunRecord Record(6);
  const Figure Three = *ReadFigure("3", '.');
  // A thousand passes in half a second, flushed one by one.
  for (int Pass = 0; Pass < 1000; ++Pass) {
    ASSERT_TRUE(Live.Pass(Record.Add(Three, Three, 2500)).IsOk());
    ASSERT_TRUE(Live.Flush().IsOk());
    FakeSystem::Now += 500'000;
  }
  RunEnd End;
  End.Record = &Record;
  ASSERT_TRUE(Live.End(End).IsOk());
  std::size_t Lines = 0;
  for (const char C : FakeSystem::Written)
    Lines += C == '\r' ? 1U : 0U;
  EXPECT_EQ(Lines, 6U); // at 0, 100, 200, 300 and 400 ms, and the end's
  EXPECT_NE(FakeSystem::Written.find("\rpass 1000 "), std::string::npos);
  EXPECT_EQ(FakeSystem::Written.back(), '\n');
}

TEST(SummaryTest, RanksAreTheNearestRanks) {
  std::deque<double> Figures;
  for (int I = 100; I >= 1; --I)
    Figures.push_back(I);
  const struct {
    int Percent;
    double Figure;
  } Cases[] = {{0, 1}, {5, 5}, {50, 50}, {95, 95}, {100, 100}};
  for (const auto &Case : Cases)
    EXPECT_EQ(NearestRank(Figures, Case.Percent), Case.Figure) << Case.Percent;
  std::deque<double> One = {7};
  EXPECT_EQ(NearestRank(One, 50), 7);
  // The spread, found median first, gives the same ranks, repeats and all.
  std::mt19937 Random(3);
  for (const std::size_t Count : {1U, 2U, 19U, 20U, 21U, 1000U, 1001U}) {
    std::deque<double> Many;
    for (std::size_t I = 0; I < Count; ++I)
      Many.push_back(static_cast<double>(Random() % 50));
    std::deque<double> Copy = Many;
    const FigureSpread Spread = SpreadOf(Copy);
    EXPECT_EQ(Spread.Min, NearestRank(Many, 0)) << Count;
    EXPECT_EQ(Spread.P5, NearestRank(Many, 5)) << Count;
    EXPECT_EQ(Spread.Median, NearestRank(Many, 50)) << Count;
    EXPECT_EQ(Spread.P95, NearestRank(Many, 95)) << Count;
    EXPECT_EQ(Spread.Max, NearestRank(Many, 100)) << Count;
  }
}

TEST(SummaryTest, SaysWhatCannotBeRepresented) {
  RunRecord Record(6);
  const Figure Huge = *ReadFigure("1.79769313486232E308", '.');
  const Figure Tiny = *ReadFigure("6.6E-11", '.');
  for (int Pass = 0; Pass < 3; ++Pass)
    (void)Record.Add(Tiny, Tiny, 1); // 2^63 ticks and more, all told
  const PassRow Row = Record.Add(Huge, Huge, 100000);
  EXPECT_GT(Record.TotalTicks(), RunTicks{1} << 64);
  EXPECT_GT(SecondsOfRun(Record.TotalTicks(), 1000), 0);
  std::string Csv;
  RateField Rate;
  AppendCsvRow(Csv, Row, Rate);
  // The core clock of that figure is past a double: its field is empty;
  // the rate is each row's own; the account's fields are empty.
  EXPECT_EQ(Csv, "4,272727272.727273,0,1.79769313486232E308,"
                 "1.79769313486232E308,100000.000000,,,,,,,,,,,\n");
  Csv.clear();
  AppendCsvRow(Csv, Record.Add(Tiny, Tiny, 2599.5), Rate);
  EXPECT_NE(Csv.find(",2599.500000,"), std::string::npos) << Csv;
}

PassAccount AccountOf(double OnCpu, double Waiting, double Stolen, double Other,
                      std::uint64_t Voluntary, std::uint64_t Involuntary,
                      std::uint64_t Migrations, int Cpu = -1) {
  PassAccount Account;
  Account.OnCpu = OnCpu;
  Account.Waiting = Waiting;
  Account.Stolen = Stolen;
  Account.Other = Other;
  Account.Voluntary = Voluntary;
  Account.Involuntary = Involuntary;
  Account.Migrations = Migrations;
  Account.Cpu = Cpu;
  return Account;
}

TEST(CsvRowTest, TakesTheAccountWhereThereIsOneAndEmptyFieldsWhereNot) {
  PassAccount Counted = AccountOf(0.0795, 0.0003, 0.0001, -0.000004, 5, 2, 0);
  // Scaled counts rounded to whole ones, a half to even.
  Counted.Core = CoreCounts{199999999.5, 600000000.75, 2515.1234};
  const struct {
    const char *What;
    std::optional<PassAccount> Account;
    const char *Fields; ///< after core_mhz
  } Cases[] = {
      {"no account", std::nullopt, ",,,,,,,,,,"},
      {"no counters", AccountOf(0.0795, 0.0003, 0.0001, 0.0001, 2, 1, 1, 3),
       ",0.079500,0.000300,0.000100,0.000100,3,1,3,,,"},
      {"counters, the CPU unknown", Counted,
       ",0.079500,0.000300,0.000100,-0.000004,7,0,,200000000,600000001,"
       "2515.123"},
  };
  const auto Fields = [](std::string_view Text) {
    return std::count(Text.begin(), Text.end(), ',') + 1;
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    RunRecord Record(6);
    PassRow Row =
        Record.Add(*ReadFigure("3", '.'), *ReadFigure("3", '.'), 2500);
    Row.Account = Case.Account;
    std::string Csv;
    RateField Rate;
    AppendCsvRow(Csv, Row, Rate);
    EXPECT_EQ(Csv,
              std::string("1,0.080000,200000000,3,3,2500.000000,1250.000") +
                  Case.Fields + "\n");
    EXPECT_EQ(Fields(Csv), Fields(CsvHeader)); // one header for every row
  }
}

/// The summary of five passes of figures 4, 2, 4, 8 and 1 (the median 4);
/// with accounts, each but the first has one, with counts for the passes
/// of 4 and 8 with counters.
std::string SummaryOfAccounts(bool Accounts, bool Counters) {
  const char *Figures[] = {"4", "2", "4", "8", "1"};
  std::optional<PassAccount> Of[] = {
      std::nullopt,
      AccountOf(0.5, 0.25, 0.125, 0.125, 10, 3, 2), // 0.5 s lost
      AccountOf(1, 0, 0, 0, 1, 0, 5),
      AccountOf(0.5, 0, 0, 0, 0, 1, 0),
      AccountOf(2.25, 0, 0, -0.25, 4, 6, 1), // 1.5 s lost, on a CPU
  };
  if (Counters) {
    Of[2]->Core = CoreCounts{3e9, 6e9, 3000};
    Of[3]->Core = CoreCounts{1.5e9, 1.5e9, 3000};
  }
  RunRecord Record(6);
  SummaryOutput Summary(1);
  for (std::size_t I = 0; I < std::size(Figures); ++I) {
    const Figure Read = *ReadFigure(Figures[I], '.');
    PassRow Row = Record.Add(Read, Read, 1000);
    if (Accounts)
      Row.Account = Of[I];
    EXPECT_TRUE(Summary.Pass(Row).IsOk());
  }
  RunEnd End;
  End.Record = &Record;
  End.CounterMhz = 1000;
  End.RateSource = "as given (--tsc-mhz)";
  End.Ended = "the end of the output";
  return SummaryText(Summary.Summarise(End), End);
}

TEST(SummaryTest, SaysWhereTheTimeWentAndWhatWasLostBelowTheMedian) {
  // One figure or one part a line, none past 80 columns.
  const std::string Accounted = "Time accounted: 4.500 s in 4 passes\n"
                                "                4.250 s on a CPU\n"
                                "                0.250 s waiting for a CPU\n"
                                "                0.125 s stolen by the "
                                "hypervisor\n"
                                "                -0.125 s elsewhere\n"
                                "                25 switches (10 forced)\n"
                                "                8 migrations\n";
  const std::string Lost =
      "Time lost:      2.000 s in 2 passes below the median figure\n"
      "                0.250 s waiting for a CPU\n"
      "                0.125 s stolen by the hypervisor\n"
      "                0.125 s elsewhere\n"
      "                1.500 s on a CPU running slower\n"
      "                3 migrations in them\n";
  const std::string Measured =
      "Measured clock: 3.000 GHz, the counted cycles over the time on a CPU "
      "(2 passes)\n"
      "                1.667 instructions retired per core cycle\n";
  const std::string WithoutAccount =
      "Left out:       1 pass from the time accounted and lost, with no "
      "account (the\n"
      "                first: no reading before it)\n";
  const struct {
    const char *What;
    bool Accounts, Counters;
    std::string Measured, Accounted, Lost, LeftOut;
  } Cases[] = {
      {"no account", false, false, "", "", "", "Left out:       nothing\n"},
      {"accounts", true, false, "", Accounted, Lost, WithoutAccount},
      {"accounts and counters", true, true, Measured, Accounted, Lost,
       WithoutAccount},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string Text = SummaryOfAccounts(Case.Accounts, Case.Counters);
    EXPECT_EQ(test::SummaryBlock(Text, "Measured clock:"), Case.Measured)
        << Text;
    EXPECT_EQ(test::SummaryBlock(Text, "Time accounted:"), Case.Accounted)
        << Text;
    EXPECT_EQ(test::SummaryBlock(Text, "Time lost:"), Case.Lost) << Text;
    EXPECT_EQ(test::SummaryBlock(Text, "Left out:"), Case.LeftOut) << Text;
    // The measured clock beside the estimate, before how the run ended.
    if (!Case.Measured.empty()) {
      EXPECT_LT(Text.find("Core clock:"), Text.find("Measured clock:"));
    }
    EXPECT_LT(Text.find("Core clock:"), Text.find("Run ended:"));
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);)
      EXPECT_LE(Line.size(), 80U) << Line;
  }
}

TEST(FixedTextTest, WritesAFullStopWhateverTheLocaleAndNothingPastADouble) {
  constexpr double Largest = std::numeric_limits<double>::max();
  const struct {
    double Value;
    int Decimals; ///< negative: the shortest
    const char *Text;
  } Cases[] = {
      {2599.998, 3, "2599.998"},
      {-3.14159, 2, "-3.14"},
      {0.05, 1, "0.1"},
      {1.5, 30, "1.500000000000000000000000000000"},
      {1e20, 0, "100000000000000000000"},
      {NAN, 1, ""},
      {-INFINITY, 2, ""},
      {0.5, -1, "0.5"},
      {6, -1, "6"},
      {100000, -1, "100000"},
      {2599.998, -1, "2599.998"},
      {INFINITY, -1, ""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(Case.Decimals < 0 ? ShortestText(Case.Value)
                                : FixedText(Case.Value, Case.Decimals),
              Case.Text);
  }
  // The longest: all 309 digits of the largest double, with its sign, and
  // the 324 decimals the smallest needs to read back.
  const std::string Longest = FixedText(-Largest, 2);
  EXPECT_EQ(Longest.size(), 1 + 309 + 3);
  EXPECT_EQ(Longest.substr(0, 6), "-17976");
  EXPECT_EQ(ShortestText(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(FixedTextTest, WritesWhatToCharsWritesForEveryValueAndDecimals) {
  // The short way for the CSV's numbers against the standard library's
  // exact one: random values of every size, and values whose scaled value
  // is a half, where ties go to even.
  std::mt19937_64 Random(12);
  std::vector<double> Values;
  for (int I = 0; I < 200000; ++I) {
    const double Mantissa =
        std::uniform_real_distribution<double>(-1, 1)(Random);
    Values.push_back(
        std::ldexp(Mantissa, static_cast<int>(Random() % 80) - 40));
  }
  for (int Power = 1; Power <= 12; ++Power)
    for (int Odd = 1; Odd < 64; Odd += 2)
      Values.push_back(std::ldexp(Odd, -Power));
  for (const double Edge : {0.0, -0.0, 9007199254.740991, 9007199254.740993,
                            1e-300, 0.0005, 0.0015, 2.5, 1e15})
    Values.push_back(Edge);
  char Text[400];
  for (const double Value : Values)
    for (int Decimals = 0; Decimals <= 10; ++Decimals) {
      const auto End = std::to_chars(Text, Text + sizeof Text, Value,
                                     std::chars_format::fixed, Decimals);
      ASSERT_EQ(FixedText(Value, Decimals), std::string(Text, End.ptr))
          << Value << " to " << Decimals;
    }
}

TEST(ShellWordTest, GivesAWordAShellReadsBackAsTheText) {
  const struct {
    const char *Text, *Word;
  } Cases[] = {
      {"saved/run-1.txt", "saved/run-1.txt"},
      {"saved run", "'saved run'"},
      {"it's", "'it'\\''s'"},
      {"$HOME;rm *", "'$HOME;rm *'"},
      {"", "''"},
      {"a\x1b[2Jb", "'a\\x1B[2Jb'"}, // no byte reaches the terminal raw
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(ShellWord(Case.Text), Case.Word) << Case.Text;
}

TEST(EscapedTextTest, LeavesNoControlByteAndForgesNoLine) {
  EXPECT_EQ(EscapedText("I/O \x1b[2J\r\nok \"q\" \\ \x7f\xff\t"),
            "I/O \\x1B[2J\\r\\nok \\\"q\\\" \\\\ \\x7F\\xFF\\t");
}

TEST(LogOptionsTest, TakesBothSpellingsAndKeepsNumbersAsGiven) {
  const char *Arguments[] = {"--csv=a.csv",     "--svg",     "b.svg",
                             "--per-cycle=0.5", "--tsc-mhz", "2599.998"};
  LogOptions Options = DefaultOptions();
  EXPECT_EQ(Options.PerCycle, 6);
  ASSERT_TRUE(ReadOptions(6, Arguments, Options).IsOk());
  EXPECT_EQ(Options.Path(WrittenFile::Csv), "a.csv");
  EXPECT_EQ(Options.Path(WrittenFile::Svg), "b.svg");
  EXPECT_EQ(Options.PerCycle, 0.5);
  EXPECT_EQ(Options.CounterMhz, 2599.998);
  for (const char *Option :
       {"--csv", "--svg", "--per-cycle", "--tsc-mhz", "--help", "--version"})
    EXPECT_NE(HelpText().find(Option), std::string::npos) << Option;
}

} // namespace
} // namespace vexmor::log
