//===- log/fixed_text.cpp - vexmor-log's own numbers as text --------------===//

#include "log/fixed_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vexmor::log {
namespace {

/// A sign, every digit of the largest double, the full stop.
constexpr std::size_t LongestWhole =
    1 + std::numeric_limits<double>::max_exponent10 + 1 + 1;
/// No double has more decimals in fixed notation (the smallest's exactly).
constexpr std::size_t MostDecimals = 1074;

/// Appends what to_chars writes in fixed notation, Decimals or the
/// shortest when negative.
void AppendChars(std::string &Out, double Value, int Decimals) {
  if (!std::isfinite(Value))
    return;
  char Text[LongestWhole + MostDecimals];
  char *const Last = Text + sizeof Text;
  const auto Written =
      Decimals < 0
          ? std::to_chars(Text, Last, Value, std::chars_format::fixed)
          : std::to_chars(Text, Last, Value, std::chars_format::fixed,
                          std::min(Decimals, static_cast<int>(MostDecimals)));
  Out.append(Text, Written.ptr);
}

} // namespace

void AppendFixed(std::string &Out, double Value, int Decimals) {
  AppendChars(Out, Value, std::max(Decimals, 0));
}

void AppendShortest(std::string &Out, double Value) {
  AppendChars(Out, Value, -1);
}

std::string FixedText(double Value, int Decimals) {
  std::string Out;
  AppendFixed(Out, Value, Decimals);
  return Out;
}

std::string ShortestText(double Value) {
  std::string Out;
  AppendShortest(Out, Value);
  return Out;
}

} // namespace vexmor::log
