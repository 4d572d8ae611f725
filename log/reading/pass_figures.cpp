//===- log/reading/pass_figures.cpp - What one status line tells ----------===//

#include "log/reading/pass_figures.h"

#include "log/reading/wide_count.h"
#include "meter/nop_kernel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vexmor::log {
namespace {

constexpr auto Instructions = static_cast<std::int64_t>(KernelInstructions);

/// Room for the kernel's instructions times 10^28, exactly.
using Wide = WideCount;

/// Past these powers of ten the count is 0 or beyond a signed 64-bit count,
/// whatever the digits: instructions x 10^28 / 1 and 10^-20 x 10^15.
constexpr int MaxScaleUp = 28;
constexpr int MaxScaleDown = 20;

/// 10^N, for N up to 38.
constexpr auto PowersOfTen = [] {
  std::array<Wide, 39> Table{};
  Table[0] = 1;
  for (std::size_t N = 1; N < Table.size(); ++N)
    Table[N] = Table[N - 1] * 10;
  return Table;
}();

Wide PowerOfTen(int N) { return PowersOfTen[static_cast<std::size_t>(N)]; }

/// floor(Top / Divisor), from Guess, the quotient worked out in doubles:
/// below 2^52 it is within a unit or two, and a few steps settle it with
/// products, where a 128-bit division takes far longer.
Wide QuotientNear(Wide Top, Wide Divisor, double Guess) {
  constexpr double Trusted = 4503599627370496.0; // 2^52
  constexpr int MostSteps = 4;
  if (!(Guess >= 0 && Guess < Trusted))
    return Top / Divisor;
  auto Quotient = static_cast<Wide>(Guess);
  for (int Step = 0;
       Step < MostSteps && Quotient > 0 && Quotient * Divisor > Top; ++Step)
    --Quotient;
  for (int Step = 0; Step < MostSteps && (Quotient + 1) * Divisor <= Top;
       ++Step)
    ++Quotient;
  const bool Settled =
      Quotient * Divisor <= Top && (Quotient + 1) * Divisor > Top;
  return Settled ? Quotient : Top / Divisor;
}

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

/// The values of INF, -INF, NAN and -NAN; nothing for any other text.
std::optional<double> SpecialValue(std::string_view Text) {
  const bool Negative = Text.substr(0, 1) == "-";
  const std::string_view Word = Text.substr(Negative ? 1 : 0);
  const double Sign = Negative ? -1.0 : 1.0;
  if (Word == "INF")
    return std::copysign(std::numeric_limits<double>::infinity(), Sign);
  if (Word == "NAN")
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), Sign);
  return std::nullopt;
}

/// The value of a text of the number text's form, with a full stop.
std::optional<double> ValueOf(std::string_view Text) {
  if (const std::optional<double> Special = SpecialValue(Text))
    return Special;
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

namespace {

/// A plain figure's digits and power, read in one pass: the form
/// -?(0|[1-9][0-9]*)(MARK[0-9]*[1-9])?, at most 15 significant digits, the
/// value 0.D x 10^K with MinFixedExponent <= K <= FloatTextPrecision (zero
/// is left to the number text). Nothing for any other text.
/// Adds the digits of Text to Digits; false when a byte is not one.
bool AddDigits(std::string_view Text, std::int64_t &Digits) {
  for (const char C : Text) {
    const auto Digit = static_cast<unsigned char>(C - '0');
    if (Digit > 9)
      return false;
    Digits = Digits * 10 + Digit;
  }
  return true;
}

std::optional<Decimal> ReadPlain(std::string_view Text, char Mark) {
  constexpr auto Precision = static_cast<std::size_t>(FloatTextPrecision);
  constexpr auto MostZeros = static_cast<std::size_t>(-MinFixedExponent);
  Decimal Out;
  Out.Negative = Text.substr(0, 1) == "-";
  const std::string_view Number = Text.substr(Out.Negative ? 1 : 0);
  const std::size_t MarkAt = Number.find(Mark);
  const std::string_view Whole = Number.substr(0, MarkAt);
  const std::string_view Fraction =
      MarkAt == std::string_view::npos ? "" : Number.substr(MarkAt + 1);
  // No needless zero: none leading, none trailing after the mark.
  if (Whole.empty() || (Whole.size() > 1 && Whole[0] == '0') ||
      (MarkAt != std::string_view::npos &&
       (Fraction.empty() || Fraction.back() == '0')))
    return std::nullopt;
  // The significant digits and where the first stands (0.D x 10^K); the
  // lengths bound them before they are added up.
  const bool Small = Whole == "0";
  const std::size_t Zeros = Small ? Fraction.find_first_not_of('0') : 0;
  const std::size_t Significant =
      Small ? Fraction.size() - Zeros : Whole.size() + Fraction.size();
  if (Zeros > MostZeros || Significant > Precision ||
      (!Small && Whole.size() > Precision))
    return std::nullopt; // also zero, whose zeros never end
  if (!AddDigits(Whole, Out.Digits) || !AddDigits(Fraction, Out.Digits))
    return std::nullopt;
  Out.Exponent = -static_cast<int>(Fraction.size());
  return Out;
}

/// The value of Plain where one rounding makes it: its digits and the power
/// of ten both exact doubles (the digits at most 2^53, the power at most
/// 10^22), so that their product or quotient, rounded once to the nearest,
/// is what from_chars reads from the text. Nothing past that.
std::optional<double> ExactValue(const Decimal &Plain) {
  constexpr std::int64_t MostExact = std::int64_t{1} << 53;
  constexpr int MostPower = 22;
  static constexpr auto Powers = [] {
    std::array<double, MostPower + 1> Table{};
    Table[0] = 1;
    for (std::size_t N = 1; N < Table.size(); ++N)
      Table[N] = Table[N - 1] * 10; // each exact: 10^22 < 2^53 x 2^22
    return Table;
  }();
  if (Plain.Digits > MostExact || Plain.Exponent < -MostPower ||
      Plain.Exponent > MostPower)
    return std::nullopt;
  const auto Digits = static_cast<double>(Plain.Digits);
  const auto Power = static_cast<std::size_t>(std::abs(Plain.Exponent));
  const double Value =
      Plain.Exponent < 0 ? Digits / Powers[Power] : Digits * Powers[Power];
  return Plain.Negative ? -Value : Value;
}

} // namespace

bool IsPlainFigure(std::string_view Text, char Mark) {
  return ReadPlain(Text, Mark).has_value();
}

std::optional<Figure> ReadFigure(std::string_view Text, char Mark) {
  if (Text.empty() || Text.size() > MaxFloatTextLength)
    return std::nullopt;
  Figure Out;
  std::memcpy(Out.Bytes, Text.data(), Text.size());
  Out.Length = Text.size();
  // The mark stands only where the number text puts one; a stray full stop
  // with another mark fails the comparison below.
  if (!IsFigureByte(Mark))
    if (const std::size_t At = Text.find(Mark); At != std::string_view::npos)
      Out.Bytes[At] = '.';
  // Exactly what vexmor writes: its own number text gives the same bytes
  // (which a plain figure is known to; asking costs more than reading).
  const std::optional<Decimal> Plain = ReadPlain(Text, Mark);
  std::optional<double> Value = Plain ? ExactValue(*Plain) : std::nullopt;
  if (!Value)
    Value = ValueOf(Out.Text());
  if (!Value || (!Plain && FloatToGeneralText(*Value, Mark) != Text))
    return std::nullopt;
  Out.Value = *Value;
  if (Plain)
    Out.Parts = *Plain;
  else if (std::isfinite(*Value))
    Out.Parts = ReadDecimal(Out.Text());
  return Out;
}

std::optional<std::int64_t> TicksOfPass(const Figure &Current) {
  if (std::isinf(Current.Value))
    return 0;
  if (Current.Value == 0 || std::isnan(Current.Value))
    return std::nullopt;
  const Decimal &Figure = Current.Parts;
  // Instructions / (Digits x 10^Exponent), as a fraction of integers.
  Wide Numerator = Instructions;
  Wide Denominator = static_cast<std::uint64_t>(Figure.Digits);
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
  const double Guess =
      static_cast<double>(Instructions) / std::fabs(Current.Value) + 0.5;
  const Wide Ticks =
      QuotientNear(2 * Numerator + Denominator, 2 * Denominator, Guess);
  if (Ticks > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  const auto Count = static_cast<std::int64_t>(Ticks);
  return Figure.Negative ? -Count : Count;
}

} // namespace vexmor::log
