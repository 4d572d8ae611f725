//===- log/output/live_line.h - The run as it goes --------------*- C++ -*-===//
//
// One line on standard error, rewritten with the latest pass at most once
// every MinRedrawNanoseconds (a fast saved stream would otherwise write
// more than the run itself), and once more at the end. Only on a
// terminal: the caller decides.
//
// The line is narrower than the terminal (a line exactly as wide wraps on
// some terminals), whose width it reads at its start and again when it
// changes (a SIGWINCH; a console's width read again). Where the fields do not
// all fit it drops the less important first: the instructions a cycle assumed,
// the estimated core clock, the average, the sparkline of the last minute, the
// time; the pass and the current figure stay, cut short below 40 columns.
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

/// The sparkline's columns at most: a second of the run's time each.
inline constexpr std::size_t SparkColumns = 60;
/// The fewest columns it is shown in, once it has that many.
inline constexpr std::size_t MinSparkColumns = 8;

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

/// The current figures of the last minute of the run's time, a column a
/// second, each the mean of the counting figures whose pass ended in it.
class Sparkline {
public:
  void Add(const PassRow &Row);
  /// The columns held, at most SparkColumns.
  std::size_t Size() const { return Held; }
  /// The latest Columns columns (all when fewer are held), scaled between
  /// the least and the greatest of them.
  std::string Text(std::size_t Columns, Glyphs Kind) const;

private:
  struct Column {
    double Mean = 0;
    std::uint64_t Figures = 0;
  };
  std::array<Column, SparkColumns> Ring{};
  std::size_t Newest = 0;
  std::size_t Held = 0;
  double Second = 0; ///< the second of the run the newest column holds
};

/// The line for Row in fewer display columns than Columns, without its
/// carriage return and erasure.
std::string LiveText(const PassRow &Row, double PerCycle,
                     const Sparkline &Recent, std::size_t Columns, Glyphs Kind);

class LiveLine final : public RunOutput {
public:
  /// Reads the width of the terminal at Descriptor and follows its
  /// resizes from now on.
  LiveLine(int Descriptor, double InstructionsPerCycle, Glyphs Shape);
  Status Pass(const PassRow &Row) override;
  Status Flush() override;
  Status End(const RunEnd &End) override;

private:
  Status Draw();

  int To;
  double PerCycle;
  Glyphs Kind;
  std::size_t Columns;
  std::size_t DrawnColumns = 0; ///< the line on the screen's width
  Sparkline Recent;
  std::optional<PassRow> Latest;
  bool Drawn = false; ///< Latest is on the screen
  Pace Redraws;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_LIVE_LINE_H
