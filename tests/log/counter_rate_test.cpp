//===- tests/log/counter_rate_test.cpp - The counter's measured rate ------===//
//
// The counter's rate over a clock that runs at a set pace: none until the
// span is long enough, then the ticks over the time.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/record/counter_rate.h"

#include <gtest/gtest.h>

namespace vexmor::log {
namespace {

using test::FakeClock;

TEST(CounterRateTest, IsTheTicksOverTheTimeOnceTheSpanIsLongEnough) {
  const FakeClock Fake;
  CounterRate Rate;
  EXPECT_EQ(Rate.WaitNeeded(), 0); // nothing to wait for before a start
  FakeClock::Now = 5'000'000'000;
  Rate.Add(ReadClocks());
  EXPECT_EQ(Rate.Megahertz(), 0);
  EXPECT_EQ(Rate.WaitNeeded(), MinRateSpanNanoseconds);
  FakeClock::Now += 30'000'000;
  Rate.Add(ReadClocks());
  EXPECT_EQ(Rate.Megahertz(), 0); // too short a stretch yet
  EXPECT_EQ(Rate.WaitNeeded(), MinRateSpanNanoseconds - 30'000'000);
  FakeClock::Now += 970'000'000;
  Rate.Add(ReadClocks());
  EXPECT_EQ(Rate.SpanNanoseconds(), 1'000'000'000);
  EXPECT_EQ(Rate.WaitNeeded(), 0);
  EXPECT_DOUBLE_EQ(Rate.Megahertz(), 2500);
}

} // namespace
} // namespace vexmor::log
