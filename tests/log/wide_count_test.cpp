//===- tests/log/wide_count_test.cpp - The 128-bit count of 32-bit builds -===//
//
// A 32-bit build works out ticks with two 64-bit halves; here, where the
// compiler has a 128-bit integer, every operation is checked against it.
//
//===----------------------------------------------------------------------===//

#include "log/reading/wide_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using vexmor::log::HalvesCount;
using vexmor::log::HalvesSum;
// U128 is the reference every halves operation is checked against; `__extension__` lets the
// non-standard 128-bit type compile without pedantic warnings.
__extension__ using U128 = unsigned __int128;
__extension__ using S128 = __int128;

// Rebuilds the 128-bit value by shifting the high half up 64 bits and OR-ing in the low half; for
// example, high 1 and low 1 give 2^64 + 1.
U128 Of(HalvesCount Value) {
  return static_cast<U128>(Value.HighHalf()) << 64 | Value.LowHalf();
}
// Splits a value the other way: the shift by 64 gives the high half, and the narrowing cast keeps
// the low 64 bits.
HalvesCount Halves(U128 Value) {
  return {static_cast<std::uint64_t>(Value >> 64),
          static_cast<std::uint64_t>(Value)};
}

/// Edges of the halves, and random values of every width.
std::vector<U128> Values() {
  // The edges sit on both sides of each carry: 0xFFFF'FFFF and 2^32 at the 32-bit boundary, 2^64 -
  // 1 and 2^64 between the halves, and ~0 and 2^127 at the top.
  std::vector<U128> Out = {0,
                           1,
                           9,
                           10,
                           0xFFFF'FFFF,
                           0x1'0000'0000,
                           ~std::uint64_t{0},
                           U128(1) << 64,
                           (U128(1) << 64) + 1,
                           ~U128(0),
                           U128(1) << 127,
                           U128(600'000'000) * 10'000'000'000'000'000'000U};
  // A fixed seed makes every run draw the same values, so a failure repeats.
  std::mt19937_64 Random(20261213);
  for (int Bits = 1; Bits <= 128; Bits += 3) {
    const U128 Value = static_cast<U128>(Random()) << 64 | Random();
    // The mask keeps the low Bits bits; for Bits = 4 it is 0xF. Width 128 skips the mask because
    // shifting by 128 is undefined.
    Out.push_back(Bits == 128 ? Value : Value & ((U128(1) << Bits) - 1));
  }
  return Out;
}

TEST(WideCountTest, HalvesDoWhatTheCompilersIntegerDoes) {
  const std::vector<U128> All = Values();
  for (const U128 A : All) {
    for (const U128 B : All) {
      // Google Test cannot print __int128, so the trace shows a double, which is only approximate
      // above 2^53.
      SCOPED_TRACE(static_cast<double>(A));
      SCOPED_TRACE(static_cast<double>(B));
      // Each operation must wrap modulo 2^128 as U128 does; for example, ~0 + 1 gives 0, and 0 - 1
      // gives ~0.
      EXPECT_EQ(Of(Halves(A) + Halves(B)), A + B);
      EXPECT_EQ(Of(Halves(A) - Halves(B)), A - B);
      EXPECT_EQ(Of(Halves(A) * Halves(B)), A * B);
      EXPECT_EQ(Halves(A) < Halves(B), A < B);
      EXPECT_EQ(Halves(A) == Halves(B), A == B);
      // Division and remainder are skipped for B = 0, where U128 division is undefined.
      if (B != 0) {
        EXPECT_EQ(Of(Halves(A) / Halves(B)), A / B);
        EXPECT_EQ(Of(Halves(A) % Halves(B)), A % B);
      }
    }
    EXPECT_EQ(Of(-Halves(A)), -A);
    EXPECT_EQ(static_cast<double>(Halves(A)), static_cast<double>(A));
  }
}

TEST(WideCountTest, TheSignedSumKeepsItsSign) {
  // Adding INT64_MAX to itself, or INT64_MIN to itself, overflows 64 bits but not the sum. For
  // example, MIN + MIN must come out as -2^64 and still compare below zero.
  const std::int64_t Edges[] = {0, 1, -1, 12345, -12345, INT64_MAX, INT64_MIN};
  for (const std::int64_t A : Edges) {
    for (const std::int64_t B : Edges) {
      HalvesSum Sum(A);
      Sum += HalvesSum(B);
      const S128 Expected = S128(A) + B;
      EXPECT_EQ(static_cast<double>(Sum), static_cast<double>(Expected));
      EXPECT_EQ(Sum < HalvesSum(0), Expected < 0);
      // The signed product is compared as its unsigned 128-bit pattern, so -1 * 1 must give all
      // ones.
      EXPECT_EQ(Of(static_cast<HalvesCount>(HalvesSum(A) * HalvesSum(B))),
                static_cast<U128>(S128(A) * B));
      EXPECT_EQ(HalvesSum(A) < HalvesSum(B), A < B);
    }
  }
}

TEST(WideCountTest, ADoubleBecomesItsWholePart) {
  // 2^52 is where doubles lose their fraction bits, 1.8e19 lies just below 2^64, and 3.4e38 needs
  // the high half.
  for (const double Value : {0.0, 1.0, 4503599627370496.0, 1.8e19, 3.4e38})
    EXPECT_EQ(Of(HalvesCount(Value)), static_cast<U128>(Value)) << Value;
}

} // namespace
