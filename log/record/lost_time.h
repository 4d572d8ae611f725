//===- log/record/lost_time.h - Time lost below the median ------*- C++ -*-===//
//
// A pass of figure f, T seconds long, below the median figure m would have
// taken T x f / m at the median: it lost T x (1 - f / m). The summary and
// the chart split that time by cause here, one way: the parts of the pass
// spent off a CPU (waiting for one, stolen by the hypervisor, elsewhere)
// take it in proportion when they hold at least that much; otherwise each
// is taken whole and the rest was lost on a CPU running slower (a lower
// clock, a sibling thread, the caches, or a hypervisor that took the CPU
// without reporting it as steal).
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RECORD_LOST_TIME_H
#define VEXMOR_LOG_RECORD_LOST_TIME_H

#include "log/record/run_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace vexmor::log {

/// What lost time is put down to, in the order the outputs show them.
enum class LostCause { Waiting, Stolen, Elsewhere, Slower };

/// How the outputs show a cause: its name, and the colour of its part of
/// the chart's band.
struct LostCauseLook {
  LostCause Cause;
  const char *Name;
  const char *Colour;
};

/// Every cause, in LostCause's order. The colours are of a palette that
/// readers who do not tell red from green tell apart, and none the chart's
/// blue or red lines.
inline constexpr LostCauseLook LostCauses[] = {
    {LostCause::Waiting, "waiting for a CPU", "#e69f00"},
    {LostCause::Stolen, "stolen by the hypervisor", "#cc79a7"},
    {LostCause::Elsewhere, "elsewhere", "#999999"},
    {LostCause::Slower, "on a CPU running slower", "#009e73"},
};
inline constexpr std::size_t LostCauseCount = std::size(LostCauses);

namespace detail {
constexpr bool EachCauseInItsRow() {
  for (std::size_t Row = 0; Row < LostCauseCount; ++Row)
    if (static_cast<std::size_t>(LostCauses[Row].Cause) != Row)
      return false;
  return static_cast<std::size_t>(LostCause::Slower) + 1 == LostCauseCount;
}
} // namespace detail
static_assert(detail::EachCauseInItsRow(),
              "LostCauses holds each cause once, in LostCause's order");

inline const LostCauseLook &LookOf(LostCause Cause) {
  return LostCauses[static_cast<std::size_t>(Cause)];
}
/// How the outputs name a cause: "waiting for a CPU". Where the system
/// tells no wait for a CPU and no steal (Windows), what is off a CPU and
/// not told apart is all one part.
inline const char *LostCauseName(LostCause Cause, const PartsTold &Told = {}) {
  if (Cause == LostCause::Elsewhere && !Told.Waiting && !Told.Stolen)
    return "off a CPU";
  return LookOf(Cause).Name;
}

/// Seconds lost, by cause.
struct LostSplit {
  std::array<double, LostCauseCount> Seconds{};

  double operator[](LostCause Cause) const {
    return Seconds[static_cast<std::size_t>(Cause)];
  }
  double &operator[](LostCause Cause) {
    return Seconds[static_cast<std::size_t>(Cause)];
  }
  double Total() const;
  /// The cause that took the most; none when nothing was lost.
  std::optional<LostCause> Largest() const;
  LostSplit &operator+=(const LostSplit &Other);
};

/// The parts of some time spent off a CPU, none below 0.
struct OffCpu {
  double Waiting = 0;
  double Stolen = 0;
  double Elsewhere = 0;
};

/// The parts of Account off a CPU, held at 0 or above: Other below 0 is
/// only the readings' disagreement.
OffCpu OffCpuOf(const PassAccount &Account);

/// Lost seconds split by cause over the parts Off of the time that lost
/// them.
LostSplit SplitLost(const OffCpu &Off, double Lost);

/// The time a pass of Figure, Seconds long, lost below Median: Seconds x
/// (1 - Figure / Median), a figure below 0 taken as 0; nothing at or above
/// the median, or where the figure is NAN or the median not above 0.
double LostBelow(double Seconds, double Figure, double Median);

/// A pass an account covers, as the lost time needs it.
struct CoveredPass {
  double StartTicks; ///< of the run
  double EndTicks;
  double Seconds; ///< by its ticks
  double Figure;
};

/// The passes of each account, gathered as the rows come: a row without an
/// account is held until an account comes, which covers as many of the
/// last ones as it says (PassAccount::Passes) with its own row; those
/// before them have none. An account that covers more passes than were
/// held (the oldest let go, past MostHeld) is left out, not guessed.
class AccountCover {
public:
  struct Taken {
    std::span<const CoveredPass> Uncovered; ///< held, and left without one
    /// Oldest first, ending with the row's own; empty without an account.
    std::span<const CoveredPass> Covered;
  };
  /// Adds Row, which started at StartTicks of the run; what it takes holds
  /// until the next Add.
  Taken Add(const PassRow &Row, double StartTicks);

private:
  static constexpr std::size_t MostHeld = 1024;
  std::vector<CoveredPass> Held;
  bool Spent = false;  ///< Held was taken by the last row's account
  bool Seen = false;   ///< some row had an account
  bool Holding = true; ///< rows without one are held
};

/// Passes taken together, as the chart's bins take them: their lost time
/// is what their time is beyond the time they would have taken at the
/// median figure, Seconds - FigureSeconds / median, so that the sums are
/// kept before the median is known. A pass above the median makes up for
/// one below it in the same sums.
struct PassesTime {
  double Seconds = 0;
  double FigureSeconds = 0; ///< the sum of each pass's seconds x figure
  OffCpu Off;

  /// Adds the passes Account covers; left out where a figure is not
  /// finite.
  void Add(std::span<const CoveredPass> Passes, const PassAccount &Account);
  void Add(const PassesTime &Other);
  LostSplit Lost(double Median) const;
};

/// What the passes below the median lost in all, by cause.
struct LostTotal {
  LostSplit Split;
  std::uint64_t Passes = 0;     ///< the passes below the median
  std::uint64_t Migrations = 0; ///< during those passes
};

/// The passes with an account, each kept in 24 bytes (floats of what the
/// split needs), to be split once the median is known: an account that
/// covers several passes splits what they lost in all.
class PassLosses {
public:
  /// Keeps the passes an account covers, with Row, when none of their
  /// figures is NAN.
  void Add(const PassRow &Row);
  /// The passes' lost time below Median.
  LostTotal Below(double Median) const;
  std::size_t Size() const { return Kept.size(); }

private:
  struct Compact {
    float Figure;
    float Seconds;
    float Waiting;
    float Stolen;
    float Elsewhere;
    std::uint16_t Migrations; ///< held at its largest
    /// The passes its account covers, on the last of them (its parts);
    /// 0 on the others.
    std::uint16_t Covers;
  };
  static_assert(sizeof(Compact) == 24);
  std::deque<Compact> Kept;
  AccountCover Cover;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RECORD_LOST_TIME_H
