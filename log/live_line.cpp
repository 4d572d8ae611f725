//===- log/live_line.cpp - The run as it goes, on a terminal --------------===//

#include "log/live_line.h"

#include "log/fixed_text.h"
#include "log/log_system.h"

namespace vexmor::log {
namespace {

// Turns WriteAll's errno into a Status; a write that stopped short counts as a failure.
Status Written(int To, const std::string &Text) {
  const WriteResult Wrote = WriteAll(To, Text.data(), Text.size());
  return Wrote.Error == 0
             ? Status::Ok()
             : ErrnoFailure("cannot write the live line", Wrote.Error);
}

} // namespace

// With PerCycle 4 and CoreMhz 3200 the tail reads "core ~3.20 GHz if 4 instructions/cycle". The
// leading \r returns to the line's start, and ESC[K erases whatever a longer earlier line left.
std::string LiveText(const PassRow &Row, double PerCycle) {
  // The figures are vexmor's, checked: digits, a sign, E, INF or NAN.
  return "\rpass " + std::to_string(Row.Pass) + "  " +
         FixedText(Row.Seconds, 1) + " s  current " +
         std::string(Row.Current.Text()) + "  average " +
         std::string(Row.Average.Text()) + "  core ~" +
         FixedText(Row.CoreMhz / 1000, 2) + " GHz if " +
         ShortestText(PerCycle) + " instructions/cycle\x1b[K";
}

// Only keeps the row and marks it undrawn; drawing waits for Flush when Redraws is due, or for
// End.
Status LiveLine::Pass(const PassRow &Row) {
  Latest = Row;
  Drawn = false;
  return Status::Ok();
}

// Nothing is written when no pass has arrived or the latest is already shown, so repeated calls
// write once for each new pass.
Status LiveLine::Draw() {
  if (!Latest || Drawn)
    return Status::Ok();
  Drawn = true;
  return Written(To, LiveText(*Latest, PerCycle));
}

Status LiveLine::Flush() { return Redraws.Due() ? Draw() : Status::Ok(); }

// The latest row is drawn even if the interval is not up, then a line feed leaves it on screen;
// with no pass at all nothing is written.
Status LiveLine::End(const RunEnd &) {
  Status Last = Draw();
  if (!Last.IsOk() || !Latest)
    return Last;
  return Written(To, "\n");
}

} // namespace vexmor::log
