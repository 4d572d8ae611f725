//===- tests/log/recorder_test.cpp - The run read and handed on -----------===//
//
// The recorder over the system-call table: input that arrives at once, a
// clock that a sleep moves, and the rows the outputs are given.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/run/recorder.h"
#include "log/system/posix/system_calls.h"
#include "log/text/exit_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

using test::FakeClock;
using test::KeptRows;

TEST(RecorderTest, WaitsOnceForTheRatesSpanThenUsesTheMeasuredRate) {
  const FakeClock Fake;
  static std::string Input;
  static std::vector<std::int64_t> Sleeps;
  Input = "Vexmor v1.0\n\rIPC per tick\n\r\r\nCorrection: 0\r\n";
  for (int Pass = 0; Pass < 3; ++Pass)
    Input += "Current: 3 Inst_takt: 3cycl 6   \r";
  Sleeps.clear();
  // The input comes at once, 5 ms after the start; a sleep moves the clock.
  System().Read = [](int, void *Buffer, std::size_t Size) {
    FakeClock::Now += 5'000'000;
    const std::size_t Count = std::min(Size, Input.size());
    std::memcpy(Buffer, Input.data(), Count);
    Input.erase(0, Count);
    return static_cast<ssize_t>(Count);
  };
  System().Nanosleep = [](const timespec *Wait, timespec *) {
    const std::int64_t Nanoseconds = NanosecondsOf(*Wait);
    Sleeps.push_back(Nanoseconds);
    FakeClock::Now += Nanoseconds;
    return 0;
  };
  KeptRows Kept;
  Recorder Run(6, std::nullopt, {&Kept});
  EXPECT_EQ(Run.Run(), Recorded);
  EXPECT_EQ(Sleeps,
            std::vector<std::int64_t>{MinRateSpanNanoseconds - 5'000'000});
  ASSERT_EQ(Kept.Rows.size(), 3U);
  for (const PassRow &Row : Kept.Rows)
    EXPECT_DOUBLE_EQ(Row.CounterMhz, 2500);
  EXPECT_DOUBLE_EQ(Kept.EndRate, 2500);
  // 200 million ticks a pass at 2500 MHz: 0.08 s each.
  EXPECT_DOUBLE_EQ(Kept.Rows.back().Seconds, 0.24);
}

} // namespace
} // namespace vexmor::log
