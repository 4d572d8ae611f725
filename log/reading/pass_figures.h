//===- log/reading/pass_figures.h - What one status line tells --*- C++ -*-===//
//
// A status line gives two figures as text, rounded to 15 significant
// digits. The current one is the kernel's instructions over the pass's
// corrected ticks T, so T comes back as the nearest integer to
// instructions / figure, exactly while T x (the figure's relative error)
// stays below one half. The figure's error is at most 0.5283 units of its
// 15th digit: half a unit for the rounding to 15 digits, half a unit of the
// 18th digit for the intermediate, and the double's own rounding of the
// quotient (2^-53 of it). Worst where the figure's leading digit is small:
// for figures from 10^-6 to 10^-5 (T from 6 x 10^13 to 6 x 10^14) that
// bounds T^2 by 6 x 10^8 / 2 / 5.283 x 10^-21, so every T up to
// MaxExactTicks comes back exactly. Counts that do not were found just
// below 2.4 x 10^14 (239,900,001,441,839 gives 239,900,001,441,838). A
// real pass has about 10^8 ticks; 2.38 x 10^14 take a day at 2.5 GHz.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_READING_PASS_FIGURES_H
#define VEXMOR_LOG_READING_PASS_FIGURES_H

#include "meter/number_text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexmor::log {

/// Every count of corrected ticks up to this one comes back exactly from
/// its current figure. Above it a figure may stand for two counts.
inline constexpr std::int64_t MaxExactTicks = 238'000'000'000'000;

/// A figure's text as Negative, Digits x 10^Exponent (nothing for INF and
/// NAN).
struct Decimal {
  bool Negative = false;
  std::int64_t Digits = 0;
  int Exponent = 0;
};

/// A figure as vexmor printed it.
class Figure {
public:
  /// Its value; infinite or NaN for INF and NAN.
  double Value = 0;
  /// Its digits, exactly.
  Decimal Parts;
  /// The text with a full stop as its decimal mark.
  std::string_view Text() const { return {Bytes, Length}; }

private:
  friend std::optional<Figure> ReadFigure(std::string_view, char);
  char Bytes[MaxFloatTextLength] = {};
  std::size_t Length = 0;
};

namespace detail {
/// The bytes of a figure's text other than its decimal mark: digits, a
/// sign, the E of an exponent, the letters of INF and NAN.
inline constexpr auto FigureBytes = [] {
  std::array<bool, 256> Table{};
  for (const char C : std::string_view("0123456789-EINFA"))
    Table[static_cast<unsigned char>(C)] = true;
  return Table;
}();
} // namespace detail

inline bool IsFigureByte(char C) {
  return detail::FigureBytes[static_cast<unsigned char>(C)];
}

/// The figure Text, whose decimal mark is Mark (any one byte), when it is
/// exactly what vexmor's number text writes for some value: at most 15
/// significant digits, no trailing zero, fixed or scientific notation where
/// that text uses each, INF, -INF, NAN. Anything else: nullopt.
std::optional<Figure> ReadFigure(std::string_view Text, char Mark);

/// Whether Text is a figure in fixed notation that vexmor's number text
/// writes for the double it reads as: at most 15 significant digits, no
/// needless zero, 10^-4 <= |value| < 10^15. Any such text of at most 15
/// digits reads back to itself through a double, so the number text need
/// not be asked; every other text is left to it.
bool IsPlainFigure(std::string_view Text, char Mark);

/// The pass's corrected ticks: the nearest integer to the kernel's
/// instructions over Current, worked out exactly from its decimal digits.
/// A pass of 0 ticks prints INF; a figure of 0 or NAN gives no count, nor
/// does one whose count would not fit a signed 64-bit count.
std::optional<std::int64_t> TicksOfPass(const Figure &Current);

/// The core clock in MHz a figure implies at the counter rate CounterMhz,
/// where the kernel retires PerCycle instructions in each core cycle.
inline double CoreMhzOf(double Figure, double CounterMhz, double PerCycle) {
  return Figure * CounterMhz / PerCycle;
}

} // namespace vexmor::log

#endif // VEXMOR_LOG_READING_PASS_FIGURES_H
