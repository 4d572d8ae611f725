//===- log/live_line.h - The run as it goes, on a terminal ------*- C++ -*-===//
//
// One line on standard error, rewritten with the latest pass at most
// MaxRedrawsPerSecond times a second (a fast saved stream would otherwise
// write more than the run itself), and once more at the end. Only on a
// terminal: the caller decides.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_LIVE_LINE_H
#define VEXMOR_LOG_LIVE_LINE_H

#include "log/pace.h"
#include "log/run_output.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vexmor::log {

inline constexpr std::int64_t MinRedrawNanoseconds = 100'000'000;

/// The line for Row, with its carriage return first and the erasure of
/// what a longer line left at its end.
std::string LiveText(const PassRow &Row, double PerCycle);

class LiveLine final : public RunOutput {
public:
  LiveLine(int Descriptor, double InstructionsPerCycle)
      : To(Descriptor), PerCycle(InstructionsPerCycle),
        Redraws(MinRedrawNanoseconds) {}
  Status Pass(const PassRow &Row) override;
  Status Flush() override;
  Status End(const RunEnd &End) override;

private:
  Status Draw();

  int To;
  double PerCycle;
  std::optional<PassRow> Latest;
  bool Drawn = false; ///< Latest is on the screen
  Pace Redraws;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_LIVE_LINE_H
