//===- log/output/live_line.h - The run as it goes --------------*- C++ -*-===//
//
// One line on standard error, rewritten with the latest pass at most once
// every MinRedrawNanoseconds (a fast saved stream would otherwise write
// more than the run itself), and once more at the end. Only on a
// terminal: the caller decides.
//
//   pass    850  0:01:46  current  5.666  average  5.666  on CPU  58%
//   core  ~2.62 GHz if 6 instructions/cycle  0..5.9  ▆▆▇█▇▆▆▇██
//
// (one line, at 127 columns or more).
//
// Every field has a fixed width (a figure 6 columns, 3 decimals, fewer only
// where a large one needs them; INF, NAN and negative figures padded
// alike), so which fields show depends on the terminal's width alone, never
// on the figures' text: the line is at most the width less 3 (a line as
// wide as the terminal wraps on some, and the ^C a terminal echoes at
// Ctrl+C must not wrap either). Where they do not all fit, it drops the
// less important first: the instructions a cycle assumed, the core clock,
// the average, the sparkline, the share of the time on a CPU, the time; the
// pass and the current figure stay, cut short below 30 columns.
//
// The core clock is the latest account's (its passes' cycles over their
// time on a CPU, "~"), kept while passes without one come between (Windows
// accounts for a block of passes at once); before the first account, and
// in a pipeline or a replay, which have none, it is the figure's estimate,
// which counts the time off a CPU too and so is shown as a lower bound,
// ">=". An account without time on a CPU has no clock: the last stays.
// The share on a CPU shows "--" until an account comes.
//
// The sparkline is the last minute, a column a second, scaled from 0 to
// the greatest of its columns rounded up, which its label states
// ("0..6.1"): a bar's height is in proportion to its figure, so a 10%
// wobble moves a bar by less than one of its eight heights and a pass that
// took twice as long stands half as high. Its room is kept from the first
// pass on.
//
// A terminal that does not take terminal sequences (TERM dumb or unset, a
// Windows console that refused virtual terminal processing) gets the same
// line, rewritten after a carriage return alone and padded with blanks
// over the longer line before; a resize there cannot erase the rows a
// wider line wrapped into. At the end the line is drawn once more, over a
// cleared row (the echoed ^C goes too), and left with a line feed.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_LIVE_LINE_H
#define VEXMOR_LOG_OUTPUT_LIVE_LINE_H

#include "log/output/run_output.h"
#include "log/system/pace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexmor::log {

inline constexpr std::int64_t MinRedrawNanoseconds = 100'000'000;

/// The columns taken when the terminal does not say its width.
inline constexpr std::size_t UnknownColumns = 80;

/// The columns of the terminal the line leaves free: one so that it never
/// fills a row, two for the ^C a terminal echoes at Ctrl+C.
inline constexpr std::size_t LiveMargin = 3;

/// The sparkline's columns at most: a second of the run's time each.
inline constexpr std::size_t SparkColumns = 60;
/// The fewest columns it is shown in.
inline constexpr std::size_t MinSparkColumns = 8;

/// The columns of a figure on the line.
inline constexpr std::size_t FigureColumns = 6;

/// How the sparkline is drawn: the block characters U+2581 to U+2588, or
/// the ASCII characters ".:-=+*#@", lowest first.
enum class Glyphs { Blocks, Ascii };

/// Blocks when the locale's character set is UTF-8 as the first of
/// LC_ALL, LC_CTYPE and LANG that is set and not empty names it (as
/// setlocale would take it, without calling it: vexmor-log's numbers stay
/// out of the locale's reach).
Glyphs GlyphsOfLocale(const char *LcAll, const char *LcCtype, const char *Lang);

/// The display columns of Text, UTF-8 whose characters are each one
/// column wide, as the line's are.
std::size_t DisplayColumns(std::string_view Text);

/// Value right-aligned in Width columns with at most Decimals decimals,
/// fewer where it needs the room, and as a power of ten past that; INF,
/// -INF and NAN for a value that is not finite.
std::string FixedWidthText(double Value, std::size_t Width, int Decimals);

/// The current figures of the last minute of the run's time, a column a
/// second, each the mean of the counting figures whose pass ended in it.
class Sparkline {
public:
  void Add(const PassRow &Row);
  /// The columns held, at most SparkColumns.
  std::size_t Size() const { return Held; }
  /// The top of the scale of the latest Columns columns: their greatest
  /// rounded up to a tenth (a whole number from 100 on); 0 when none held.
  double Top(std::size_t Columns) const;
  /// The latest Columns columns (all when fewer are held), each a height
  /// from 0 to Top(Columns).
  std::string Text(std::size_t Columns, Glyphs Kind) const;

private:
  double MeanAt(std::size_t Count, std::size_t I) const;

  struct Column {
    double Mean = 0;
    std::uint64_t Figures = 0;
  };
  std::array<Column, SparkColumns> Ring{};
  std::size_t Newest = 0;
  std::size_t Held = 0;
  double Second = 0; ///< the second of the run the newest column holds
};

/// The fields of the line, in the order they are dropped where the
/// terminal is too narrow, the first first.
enum class LiveField {
  PerCycle,
  Core,
  Average,
  Spark,
  OnCpu,
  Time,
  Pass,
  Current,
};
inline constexpr std::size_t LiveFieldCount = 8;

/// Which fields show in Columns, by their fixed widths alone (the
/// instructions a cycle's text is the run's, PerCycle).
std::array<bool, LiveFieldCount> LiveFields(std::size_t Columns,
                                            double PerCycle);

/// What the latest account said, kept for the passes without one.
struct LiveAccount {
  double OnCpuMhz = 0;   ///< 0: it had no time on a CPU
  double OnCpuShare = 0; ///< 0 to 1
};

/// The line for Row in Columns less LiveMargin display columns at most,
/// without its carriage return and erasure.
std::string LiveText(const PassRow &Row, double PerCycle,
                     const std::optional<LiveAccount> &Account,
                     const Sparkline &Recent, std::size_t Columns, Glyphs Kind);

class LiveLine final : public RunOutput {
public:
  /// Reads the width of the terminal at Descriptor and follows its
  /// resizes from now on; asks it whether it takes terminal sequences and
  /// UTF-8 (where it does not say, LocaleShape stands).
  LiveLine(int Descriptor, double InstructionsPerCycle, Glyphs LocaleShape);
  Status Pass(const PassRow &Row) override;
  Status Flush() override;
  Status End(const RunEnd &End) override;

private:
  Status Draw(bool Last);

  int To;
  double PerCycle;
  Glyphs Kind;
  bool Sequences;
  std::size_t Columns;
  std::size_t DrawnColumns = 0; ///< the line on the screen's width
  Sparkline Recent;
  std::optional<PassRow> Latest;
  std::optional<LiveAccount> Account;
  bool Drawn = false; ///< Latest is on the screen
  Pace Redraws;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_LIVE_LINE_H
