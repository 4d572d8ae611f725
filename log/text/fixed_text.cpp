//===- log/text/fixed_text.cpp - vexmor-log's numbers as text -------------===//

#include "log/text/fixed_text.h"

#include "shared/digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vexmor::log {
namespace {

/// The decimals the short way takes: their power of ten is a double, exact.
constexpr int MaxShortDecimals = 9;
constexpr double PowersOfTen[MaxShortDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                      1e5, 1e6, 1e7, 1e8, 1e9};
/// Below this every integer is a double.
constexpr double ExactIntegers = 9007199254740992.0; // 2^53

/// Whether Product, Magnitude x Scale rounded and a half above a whole
/// number, stands for a true value to round up: above the half, or on it
/// with the whole number Odd (ties to even).
bool RoundsUp(double Magnitude, double Scale, double Product, bool Odd) {
  const double Error = std::fma(Magnitude, Scale, -Product);
  return Error > 0 || (Error == 0 && Odd);
}

/// The short way for what to_chars writes with Decimals (the CSV's numbers,
/// three a row): Value x 10^Decimals rounded to an integer, ties to even,
/// exactly, and the full stop put in. The product's rounding error comes
/// from fma exactly, so a product that lands on a half is settled by the
/// true value. False where it does not apply.
char *WriteScaled(char *At, double Value, int Decimals) {
  if (Decimals > MaxShortDecimals)
    return nullptr;
  const double Scale = PowersOfTen[Decimals];
  const double Magnitude = std::fabs(Value);
  const double Product = Magnitude * Scale;
  if (!(Product < ExactIntegers))
    return nullptr;
  // Below 2^53 the whole part and the fraction of the product are exact,
  // and the true value lies on the same side of a half as the product but
  // where the product is a half: only there is its error needed (fma is a
  // library routine on a processor without the instruction).
  auto Whole = static_cast<std::uint64_t>(Product);
  const double Fraction = Product - static_cast<double>(Whole);
  if (Fraction > 0.5 ||
      (Fraction == 0.5 && RoundsUp(Magnitude, Scale, Product, Whole % 2 == 1)))
    ++Whole;
  // The digits, then the full stop moved in before the decimals and the
  // sign before all.
  char Text[1 + MaxDigits + 1];
  char *const End = Text + sizeof Text;
  char *Begin = WriteDigitsBefore(End, Whole, Radix::Decimal,
                                  static_cast<std::size_t>(Decimals) + 1);
  if (Decimals > 0) {
    char *const Point = End - Decimals - 1; // after the whole part moves
    std::memmove(Begin - 1, Begin, static_cast<std::size_t>(Point + 1 - Begin));
    --Begin;
    *Point = '.';
  }
  if (std::signbit(Value))
    *--Begin = '-';
  const auto Length = static_cast<std::size_t>(End - Begin);
  std::memcpy(At, Begin, Length);
  return At + Length;
}

/// Writes what to_chars writes in fixed notation at At, Decimals or the
/// shortest when negative; returns the end.
char *WriteChars(char *At, double Value, int Decimals) {
  if (!std::isfinite(Value))
    return At;
  char *const Last = At + MaxFixedLength;
  return (Decimals < 0
              ? std::to_chars(At, Last, Value, std::chars_format::fixed)
              : std::to_chars(
                    At, Last, Value, std::chars_format::fixed,
                    std::min(Decimals, static_cast<int>(MostDecimals))))
      .ptr;
}

} // namespace

char *WriteFixed(char *At, double Value, int Decimals) {
  Decimals = std::max(Decimals, 0);
  char *const End =
      std::isfinite(Value) ? WriteScaled(At, Value, Decimals) : nullptr;
  return End ? End : WriteChars(At, Value, Decimals);
}

void AppendFixed(std::string &Out, double Value, int Decimals) {
  char Text[MaxFixedLength];
  Out.append(Text, WriteFixed(Text, Value, Decimals));
}

void AppendShortest(std::string &Out, double Value) {
  char Text[MaxFixedLength];
  Out.append(Text, WriteChars(Text, Value, -1));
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
