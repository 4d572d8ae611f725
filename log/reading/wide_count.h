//===- log/reading/wide_count.h - An unsigned 128-bit count -----*- C++ -*-===//
//
// The ticks a figure implies are worked out exactly, in integers up to the
// kernel's instructions times 10^28. A compiler with a 128-bit integer
// (GCC and clang for 64-bit targets) gives it; for a 32-bit target two
// classes do the few operations needed, as two 64-bit halves, with the
// wrap-around of unsigned arithmetic (tested against the compiler's).
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_READING_WIDE_COUNT_H
#define VEXMOR_LOG_READING_WIDE_COUNT_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace vexmor::log {

/// An unsigned 128-bit count as two 64-bit halves.
class HalvesCount {
public:
  constexpr HalvesCount(std::uint64_t Value = 0) : Low(Value) {}
  constexpr HalvesCount(std::uint64_t HighHalf, std::uint64_t LowHalf)
      : High(HighHalf), Low(LowHalf) {}
  constexpr bool TopBit() const { return (High >> 63) != 0; }
  constexpr std::uint64_t HighHalf() const { return High; }
  constexpr std::uint64_t LowHalf() const { return Low; }

  explicit constexpr operator std::uint64_t() const { return Low; }
  explicit constexpr operator std::int64_t() const {
    return static_cast<std::int64_t>(Low);
  }
  /// Rounded once, to the nearest as the compiler's conversion is: the top
  /// 64 bits, with a bit set at their foot for any below them.
  explicit operator double() const {
    if (High == 0)
      return static_cast<double>(Low);
    const auto Below = static_cast<int>(std::bit_width(High));
    // A shift by 64 is undefined: at 64 bits below, Low is all of them.
    const std::uint64_t Top =
        Below == 64 ? High : High << (64 - Below) | Low >> Below;
    const bool Rest = (Below == 64 ? Low : Low << (64 - Below)) != 0;
    return std::ldexp(static_cast<double>(Top | (Rest ? 1U : 0U)), Below);
  }
  explicit constexpr HalvesCount(double Value)
      : High(static_cast<std::uint64_t>(Value / TwoTo64)),
        Low(static_cast<std::uint64_t>(Value -
                                       static_cast<double>(High) * TwoTo64)) {}

  friend constexpr bool operator==(HalvesCount A, HalvesCount B) = default;
  friend constexpr bool operator<(HalvesCount A, HalvesCount B) {
    return A.High != B.High ? A.High < B.High : A.Low < B.Low;
  }
  friend constexpr bool operator>(HalvesCount A, HalvesCount B) {
    return B < A;
  }
  friend constexpr bool operator<=(HalvesCount A, HalvesCount B) {
    return !(B < A);
  }

  friend constexpr HalvesCount operator+(HalvesCount A, HalvesCount B) {
    HalvesCount Sum;
    Sum.Low = A.Low + B.Low;
    Sum.High = A.High + B.High + (Sum.Low < A.Low ? 1 : 0);
    return Sum;
  }
  friend constexpr HalvesCount operator-(HalvesCount A, HalvesCount B) {
    HalvesCount Difference;
    Difference.Low = A.Low - B.Low;
    Difference.High = A.High - B.High - (A.Low < B.Low ? 1 : 0);
    return Difference;
  }
  friend constexpr HalvesCount operator%(HalvesCount Top, HalvesCount Divisor) {
    return Top - Top / Divisor * Divisor;
  }
  friend constexpr HalvesCount operator-(HalvesCount A) {
    return HalvesCount() - A;
  }
  friend constexpr HalvesCount operator*(HalvesCount A, HalvesCount B) {
    HalvesCount Product = Multiply(A.Low, B.Low);
    Product.High += A.High * B.Low + A.Low * B.High;
    return Product;
  }
  /// Long division, a bit at a time: the reader divides only where its
  /// guess in doubles cannot be trusted.
  friend constexpr HalvesCount operator/(HalvesCount Top, HalvesCount Divisor) {
    HalvesCount Quotient, Rest;
    for (int Bit = 127; Bit >= 0; --Bit) {
      Rest = Rest.ShiftedLeft() + HalvesCount(Top.BitAt(Bit));
      Quotient = Quotient.ShiftedLeft();
      if (!(Rest < Divisor)) {
        Rest = Rest - Divisor;
        Quotient.Low |= 1;
      }
    }
    return Quotient;
  }
  constexpr HalvesCount &operator*=(HalvesCount B) { return *this = *this * B; }
  constexpr HalvesCount &operator/=(HalvesCount B) { return *this = *this / B; }
  constexpr HalvesCount &operator+=(HalvesCount B) { return *this = *this + B; }
  constexpr HalvesCount &operator++() { return *this = *this + 1; }
  constexpr HalvesCount &operator--() { return *this = *this - 1; }

private:
  static constexpr double TwoTo64 = 18446744073709551616.0;

  /// The whole product of two 64-bit numbers, from their 32-bit halves.
  static constexpr HalvesCount Multiply(std::uint64_t A, std::uint64_t B) {
    const std::uint64_t Mask = 0xFFFF'FFFF;
    const std::uint64_t LowLow = (A & Mask) * (B & Mask);
    const std::uint64_t HighLow = (A >> 32) * (B & Mask);
    const std::uint64_t LowHigh = (A & Mask) * (B >> 32);
    const std::uint64_t HighHigh = (A >> 32) * (B >> 32);
    // Below 3 x 2^32: no carry is lost.
    const std::uint64_t Middle =
        (LowLow >> 32) + (HighLow & Mask) + (LowHigh & Mask);
    HalvesCount Out;
    Out.Low = (Middle << 32) | (LowLow & Mask);
    Out.High = HighHigh + (HighLow >> 32) + (LowHigh >> 32) + (Middle >> 32);
    return Out;
  }
  constexpr HalvesCount ShiftedLeft() const {
    HalvesCount Out;
    Out.High = (High << 1) | (Low >> 63);
    Out.Low = Low << 1;
    return Out;
  }
  constexpr std::uint64_t BitAt(int Bit) const {
    return Bit >= 64 ? (High >> (Bit - 64)) & 1 : (Low >> Bit) & 1;
  }

  std::uint64_t High = 0;
  std::uint64_t Low = 0;
};

/// A signed sum of counts (a run's ticks), exact past 64 bits: two's
/// complement in a HalvesCount.
class HalvesSum {
public:
  constexpr HalvesSum(std::int64_t Value = 0)
      : Bits(Value < 0 ? ~std::uint64_t{0} : 0,
             static_cast<std::uint64_t>(Value)) {}
  explicit constexpr HalvesSum(HalvesCount Value) : Bits(Value) {}

  explicit constexpr operator HalvesCount() const { return Bits; }
  explicit operator double() const {
    return Negative() ? -static_cast<double>(-Bits) : static_cast<double>(Bits);
  }
  friend constexpr bool operator<(HalvesSum A, HalvesSum B) {
    return A.Negative() != B.Negative() ? A.Negative() : A.Bits < B.Bits;
  }
  friend constexpr HalvesSum operator*(HalvesSum A, HalvesSum B) {
    return HalvesSum(A.Bits * B.Bits);
  }
  constexpr HalvesSum &operator+=(HalvesSum B) {
    Bits += B.Bits;
    return *this;
  }

private:
  constexpr bool Negative() const { return Bits.TopBit(); }

  HalvesCount Bits;
};
#ifdef __SIZEOF_INT128__
__extension__ using WideCount = unsigned __int128;
/// A signed sum of counts (a run's ticks), exact past 64 bits.
__extension__ using WideSum = __int128;
#else
using WideCount = HalvesCount;
using WideSum = HalvesSum;
#endif

} // namespace vexmor::log

#endif // VEXMOR_LOG_READING_WIDE_COUNT_H
