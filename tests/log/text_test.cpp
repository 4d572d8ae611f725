//===- tests/log/text_test.cpp - Numbers and input made text --------------===//
//
// Numbers written with a full stop whatever the locale, as the standard
// library's exact conversion writes them; words a shell reads back; input
// with no control byte left to reach a terminal.
//
//===----------------------------------------------------------------------===//

#include "log/text/escaped_text.h"
#include "log/text/fixed_text.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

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
      {"L\xC3\xA4ufe \xC3\xBC.raw", "'L\xC3\xA4ufe \xC3\xBC.raw'"},
      // No control reaches the terminal raw, yet the shell reads it back.
      {"a\x1b[2Jb", "$'a\\x1B[2Jb'"},
      {"it's\n", "$'it\\'s\\n'"},
      {"back\\slash\t", "$'back\\\\slash\\t'"},
      {"\xC3(", "$'\\xC3('"},        // no UTF-8
      {"\xC0\xAF", "$'\\xC0\\xAF'"}, // not its shortest form
      {"a\xE2\x80\xAE"
       "b",
       "$'a\\xE2\\x80\\xAEb'"},      // a direction mark
      {"\xC2\x9B", "$'\\xC2\\x9B'"}, // a C1 control
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(ShellWord(Case.Text), Case.Word) << Case.Text;
    // bash reads back the very bytes.
    const test::ChildResult Read = test::RunChild(
        {"/bin/bash", "-c", "printf %s " + std::string(Case.Word)});
    EXPECT_EQ(Read.Stdout, Case.Text) << Case.Word;
  }
}

TEST(EscapedTextTest, LeavesNoControlByteAndForgesNoLine) {
  EXPECT_EQ(EscapedText("I/O \x1b[2J\r\nok \"q\" \\ \x7f\xff\t"),
            "I/O \\x1B[2J\\r\\nok \\\"q\\\" \\\\ \\x7F\\xFF\\t");
}

} // namespace
} // namespace vexmor::log
