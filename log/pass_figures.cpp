//===- log/pass_figures.cpp - What one status line tells ------------------===//

#include "log/pass_figures.h"

#include "meter/nop_kernel.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vexmor::log {
namespace {

constexpr auto Instructions = static_cast<std::int64_t>(KernelInstructions);

/// Room for the kernel's instructions times 10^28, exactly.
__extension__ using Wide = __int128;

/// 10^N, for N up to 38.
Wide PowerOfTen(int N) {
  Wide Power = 1;
  while (N-- > 0)
    Power *= 10;
  return Power;
}

/// A figure's text as Negative, Digits x 10^Exponent.
struct Decimal {
  bool Negative = false;
  Wide Digits = 0;
  int Exponent = 0;
  bool Valid = false;
};

Decimal ReadDecimal(std::string_view Text) {
  Decimal Out;
  std::size_t At = 0;
  if (At < Text.size() && Text[At] == '-') {
    Out.Negative = true;
    ++At;
  }
  int DigitsRead = 0;
  bool AfterMark = false;
  for (; At < Text.size() && Text[At] != 'E'; ++At) {
    const char C = Text[At];
    if (C == '.') {
      AfterMark = true;
      continue;
    }
    if (C < '0' || C > '9' || ++DigitsRead > 30)
      return Out;
    Out.Digits = Out.Digits * 10 + (C - '0');
    if (AfterMark)
      --Out.Exponent;
  }
  if (At < Text.size()) {
    int Power = 0;
    const auto [End, Error] =
        std::from_chars(Text.data() + At + 1, Text.data() + Text.size(), Power);
    if (Error != std::errc() || End != Text.data() + Text.size())
      return Out;
    Out.Exponent += Power;
  }
  Out.Valid = DigitsRead > 0;
  return Out;
}

} // namespace

Figure ReadFigure(std::string_view Text, char Mark) {
  Figure Out;
  Out.Text = std::string(Text);
  for (char &C : Out.Text)
    if (C == Mark && C != '-')
      C = '.';
  if (Out.Text == "INF" || Out.Text == "-INF") {
    Out.Value = Out.Text[0] == '-' ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
  } else if (Out.Text == "NAN") {
    Out.Value = std::numeric_limits<double>::quiet_NaN();
  } else {
    std::from_chars(Out.Text.data(), Out.Text.data() + Out.Text.size(),
                    Out.Value);
  }
  return Out;
}

std::optional<std::int64_t> TicksOfPass(const Figure &Current) {
  if (std::isinf(Current.Value))
    return 0;
  const Decimal Figure = ReadDecimal(Current.Text);
  if (!Figure.Valid || Figure.Digits == 0)
    return std::nullopt;
  // Instructions / (Digits x 10^Exponent), as a fraction of integers.
  Wide Numerator = Instructions;
  Wide Denominator = Figure.Digits;
  if (Figure.Exponent < 0) {
    if (-Figure.Exponent > 28)
      return std::nullopt; // more ticks than a count holds
    Numerator *= PowerOfTen(-Figure.Exponent);
  } else {
    if (Figure.Exponent > 20)
      return 0; // fewer than half a tick
    Denominator *= PowerOfTen(Figure.Exponent);
  }
  // The nearest integer, a half away from zero.
  const Wide Ticks = (2 * Numerator + Denominator) / (2 * Denominator);
  if (Ticks > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  const auto Count = static_cast<std::int64_t>(Ticks);
  return Figure.Negative ? -Count : Count;
}

} // namespace vexmor::log
