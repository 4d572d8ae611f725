//===- tests/log/pass_figures_test.cpp - Ticks back from a figure ---------===//
//
// The figures are made here as vexmor makes them (its figure and its number
// text, under its control word), so the ticks recovered are checked against
// the counts that went in.
//
//===----------------------------------------------------------------------===//

#include "log/reading/pass_figures.h"
#include "meter/ipc_figures.h"
#include "meter/number_text.h"
#include "support/program_fpu_word.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace vexmor::log {
namespace {

/// The current figure's text vexmor prints for a pass of Ticks.
std::string PrintedFigure(std::int64_t Ticks, char Mark = '.') {
  const test::ProgramFpuWord Word;
  return FloatToGeneralText(CurrentFigure(Ticks), Mark);
}

std::optional<std::int64_t> Recovered(std::int64_t Ticks) {
  const std::optional<Figure> Read = ReadFigure(PrintedFigure(Ticks), '.');
  return Read ? TicksOfPass(*Read) : std::nullopt;
}

/// The ticks of a figure written as given (it must be one vexmor writes).
std::optional<std::int64_t> TicksOfText(const char *Text, char Mark = '.') {
  const std::optional<Figure> Read = ReadFigure(Text, Mark);
  EXPECT_TRUE(Read) << Text;
  return Read ? TicksOfPass(*Read) : std::nullopt;
}

TEST(PassFiguresTest, ReadsEveryFormOfAFigure) {
  const struct {
    const char *Text;
    char Mark;
    const char *WithFullStop;
    double Value;
  } Cases[] = {
      {"3.75097654916187", '.', "3.75097654916187", 3.75097654916187},
      {"3,75097654916187", ',', "3.75097654916187", 3.75097654916187},
      {"600000000", ',', "600000000", 6e8},
      {"-4,5000000225", ',', "-4.5000000225", -4.5000000225},
      {"2,5E-6", ',', "2.5E-6", 2.5e-6},
      {"1E15", '.', "1E15", 1e15},
      {"INF", ',', "INF", INFINITY},
      {"-INF", ',', "-INF", -INFINITY},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const std::optional<Figure> Read = ReadFigure(Case.Text, Case.Mark);
    ASSERT_TRUE(Read);
    EXPECT_EQ(Read->Text(), Case.WithFullStop);
    EXPECT_EQ(Read->Value, Case.Value);
  }
  EXPECT_TRUE(std::isnan(ReadFigure("NAN", '.')->Value));
}

TEST(PassFiguresTest, TakesOnlyWhatTheNumberTextWrites) {
  const struct {
    const char *Text;
    char Mark;
  } Refused[] = {
      {"08.1", '.'},
      {"8.10", '.'},
      {"1.2345678901234567", '.'},
      {"0.00001", '.'},
      {"1000000000000000", '.'},
      {"1.5e-7", '.'},
      {"1E+15", '.'},
      {"1E015", '.'},
      {"+3", '.'},
      {"3.", '.'},
      {".5", '.'},
      {"inf", '.'},
      {"Infinity", '.'},
      {"3.5", ','},
      {"-0.0", '.'},
      {"0x1p3", '.'},
      {"1E400", '.'},
      {"", '.'},
      {"1111111111111111111111111111111", '.'},
  };
  for (const auto &Case : Refused)
    EXPECT_EQ(ReadFigure(Case.Text, Case.Mark), std::nullopt) << Case.Text;
  // And every figure vexmor prints for real passes and odd ones.
  for (const std::int64_t Ticks :
       {std::int64_t{1}, std::int64_t{-7}, std::int64_t{150'000'001},
        std::int64_t{600'000'000'000'000}, std::int64_t{99'999'999}})
    for (const char Mark : {'.', ','})
      EXPECT_TRUE(ReadFigure(PrintedFigure(Ticks, Mark), Mark))
          << PrintedFigure(Ticks, Mark);
}

TEST(PassFiguresTest, APlainFigureIsOneTheNumberTextWrites) {
  // Texts of every shape near the plain one: what is taken as plain must
  // be exactly what the number text writes, and all it writes in fixed
  // notation must be taken as plain.
  std::mt19937_64 Random(7);
  const auto DigitsOf = [&](std::size_t Count) {
    std::string Digits;
    for (std::size_t I = 0; I < Count; ++I)
      Digits += static_cast<char>('0' + Random() % 10);
    return Digits;
  };
  std::size_t Plain = 0;
  for (int I = 0; I < 300000; ++I) {
    const char Mark = I % 2 ? ',' : '.';
    std::string Text = Random() % 4 == 0 ? "-" : "";
    Text += Random() % 3 == 0 ? "0" : DigitsOf(1 + Random() % 17);
    if (Random() % 3 != 0)
      Text += Mark + DigitsOf(Random() % 18);
    if (!IsPlainFigure(Text, Mark))
      continue;
    ++Plain;
    std::string WithFullStop = Text;
    std::replace(WithFullStop.begin(), WithFullStop.end(), Mark, '.');
    const double Value = std::stod(WithFullStop);
    ASSERT_EQ(FloatToGeneralText(Value, Mark), Text);
    // Its value read from its digits, rounded once, is the nearest double.
    const std::optional<Figure> Read = ReadFigure(Text, Mark);
    ASSERT_TRUE(Read) << Text;
    ASSERT_EQ(Read->Value, Value) << Text;
  }
  EXPECT_GT(Plain, 10000U);
  for (int I = 0; I < 100000; ++I) {
    const double Value =
        std::pow(10.0, std::uniform_real_distribution<double>(-4, 15)(Random));
    const std::string Text = FloatToGeneralText(Value, ',');
    if (Text.find('E') == std::string::npos) {
      ASSERT_TRUE(IsPlainFigure(Text, ',')) << Text;
    }
  }
  EXPECT_FALSE(IsPlainFigure("2.5", ','));
  EXPECT_FALSE(IsPlainFigure("0", '.')); // zero is left to the number text
}

TEST(PassFiguresTest, GivesBackEveryCountAtTheLowEnd) {
  for (std::int64_t Ticks = 1; Ticks <= 200000; ++Ticks)
    ASSERT_EQ(Recovered(Ticks), Ticks);
  for (std::int64_t Ticks = -1; Ticks >= -2000; --Ticks)
    ASSERT_EQ(Recovered(Ticks), Ticks);
}

TEST(PassFiguresTest, GivesBackEveryCountUpToTheLimit) {
  // Real passes, and the counts just below the limit, where the figure's
  // rounding weighs most.
  for (std::int64_t Ticks = 150'000'000; Ticks < 150'050'000; ++Ticks)
    ASSERT_EQ(Recovered(Ticks), Ticks);
  for (std::int64_t Ticks = MaxExactTicks - 200'000; Ticks <= MaxExactTicks;
       ++Ticks)
    ASSERT_EQ(Recovered(Ticks), Ticks);
}

TEST(PassFiguresTest, TheLimitIsReal) {
  // Above the limit two counts can print the same figure.
  const std::int64_t Ticks = 239'900'001'441'839;
  EXPECT_EQ(PrintedFigure(Ticks), "2.50104208584369E-6");
  EXPECT_EQ(Recovered(Ticks), Ticks - 1);
}

TEST(PassFiguresTest, SpecialFiguresGiveWhatTheyCan) {
  EXPECT_EQ(TicksOfText("INF"), 0); // a pass of 0 ticks
  EXPECT_EQ(TicksOfText("NAN"), std::nullopt);
  EXPECT_EQ(TicksOfText("0"), std::nullopt);
  EXPECT_EQ(TicksOfText("1,5", ','), 400'000'000);
  // The ends of a double's range: no overflow, a count or none.
  EXPECT_EQ(TicksOfText("1E-100"), std::nullopt);
  EXPECT_EQ(TicksOfText("4.94065645841247E-324"), std::nullopt);
  EXPECT_EQ(TicksOfText("-1.79769313486232E308"), 0);
  EXPECT_EQ(TicksOfText("6.5E-11"), std::nullopt); // past 2^63 ticks
  EXPECT_EQ(TicksOfText("6.6E-11"), 9'090'909'090'909'090'909);
}

} // namespace
} // namespace vexmor::log
