//===- log/pass_figures.cpp - What one status line tells ------------------===//

#include "log/pass_figures.h"

#include "meter/nop_kernel.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vexmor::log {
namespace {

constexpr auto Instructions = static_cast<std::int64_t>(KernelInstructions);

/// Room for the kernel's instructions times 10^28, exactly.
__extension__ using Wide = __int128;

/// Past these powers of ten the count is 0 or beyond a signed 64-bit count,
/// whatever the digits: instructions x 10^28 / 1 and 10^-20 x 10^15.
constexpr int MaxScaleUp = 28;
constexpr int MaxScaleDown = 20;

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
  std::int64_t Digits = 0;
  int Exponent = 0;
};

/// Reads a text ReadFigure has taken: -?D+(.D+)?(E-?D+)?, at most 15
/// digits before the E and an exponent a double can have.
Decimal ReadDecimal(std::string_view Text) {
  Decimal Out;
  std::size_t At = 0;
  Out.Negative = Text.substr(0, 1) == "-";
  At += Out.Negative ? 1 : 0;
  bool AfterMark = false;
  for (; At < Text.size() && Text[At] != 'E'; ++At) {
    if (Text[At] == '.') {
      AfterMark = true;
      continue;
    }
    Out.Digits = Out.Digits * 10 + (Text[At] - '0');
    Out.Exponent -= AfterMark ? 1 : 0;
  }
  if (At < Text.size()) {
    int Power = 0;
    std::from_chars(Text.data() + At + 1, Text.data() + Text.size(), Power);
    Out.Exponent += Power;
  }
  return Out;
}

/// The value of a text of the number text's form, with a full stop.
std::optional<double> ValueOf(std::string_view Text) {
  constexpr double Infinity = std::numeric_limits<double>::infinity();
  if (Text == "INF" || Text == "-INF")
    return Text[0] == '-' ? -Infinity : Infinity;
  if (Text == "NAN" || Text == "-NAN")
    return std::copysign(std::numeric_limits<double>::quiet_NaN(),
                         Text[0] == '-' ? -1.0 : 1.0);
  double Value = 0;
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Value,
                      std::chars_format::general);
  if (End != Text.data() + Text.size())
    return std::nullopt;
  if (Error == std::errc())
    return Value;
  // The largest double is written rounded up, past what a double holds.
  const std::size_t Power = Text.find('E');
  const bool Overflow = Error == std::errc::result_out_of_range &&
                        Power != std::string_view::npos &&
                        Text.substr(Power + 1, 1) != "-";
  if (!Overflow)
    return std::nullopt;
  return std::copysign(std::numeric_limits<double>::max(),
                       Text[0] == '-' ? -1.0 : 1.0);
}

} // namespace

std::optional<Figure> ReadFigure(std::string_view Text, char Mark) {
  if (Text.empty() || Text.size() > MaxFloatTextLength)
    return std::nullopt;
  Figure Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    const bool Known = (C >= '0' && C <= '9') || C == '-' || C == 'E' ||
                       C == 'I' || C == 'N' || C == 'F' || C == 'A';
    // The mark stands only where the number text puts one; a stray full
    // stop with another mark fails the comparison below.
    Out.Bytes[I] = C == Mark && !Known ? '.' : C;
  }
  Out.Length = Text.size();
  const std::optional<double> Value = ValueOf(Out.Text());
  // Exactly what vexmor writes: its own number text gives the same bytes.
  if (!Value || FloatToGeneralText(*Value, Mark) != Text)
    return std::nullopt;
  Out.Value = *Value;
  return Out;
}

std::optional<std::int64_t> TicksOfPass(const Figure &Current) {
  if (std::isinf(Current.Value))
    return 0;
  if (Current.Value == 0 || std::isnan(Current.Value))
    return std::nullopt;
  const Decimal Figure = ReadDecimal(Current.Text());
  // Instructions / (Digits x 10^Exponent), as a fraction of integers.
  Wide Numerator = Instructions;
  Wide Denominator = Figure.Digits;
  if (Figure.Exponent < 0) {
    if (Figure.Exponent < -MaxScaleUp)
      return std::nullopt; // more ticks than a count holds
    Numerator *= PowerOfTen(-Figure.Exponent);
  } else {
    if (Figure.Exponent > MaxScaleDown)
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
