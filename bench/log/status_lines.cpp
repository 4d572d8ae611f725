//===- bench/log/status_lines.cpp - A stream as vexmor writes it ----------===//

#include "bench/log/status_lines.h"

#include "meter/console_report.h"
#include "meter/ipc_figures.h"
#include "meter/number_text.h"
#include "meter/output_stream.h"
#include "tests/support/program_fpu_word.h"

#include <random>

namespace vexmor::bench {

namespace {
// The block holds this many distinct status lines, and Stream repeats the whole block for longer
// streams.
constexpr std::size_t DistinctLines = 65'536;
constexpr CycleCount Correction = 28;
} // namespace

StatusLines::StatusLines()
    : Head(std::string(Banner) + std::string(LineEnd) +
           std::string(CorrectionLabel) + Int64ToText(Correction) +
           std::string(LineEnd)) {
  // A fixed seed, so every StatusLines makes the same block and benchmarks compare like with like.
  std::mt19937_64 Random(2600);
  std::string Line;
  CycleCount Total = 0;
  Ends.reserve(DistinctLines);
  for (std::size_t Pass = 1; Pass <= DistinctLines; ++Pass) {
    // Each pass takes 150,000,000 to 169,999,999 ticks, and about one pass in 64 gets 80,000,000
    // more.
    auto Ticks = static_cast<CycleCount>(150'000'000 + Random() % 20'000'000);
    if (Random() % 64 == 0) // a pass that lost time to something else
      Ticks += 80'000'000;
    Total += Ticks;
    std::string Current, Average;
    {
      // The word lives only in this scope, so both figures are computed under it before the line
      // is composed.
      const test::ProgramFpuWord Word; // the figures as vexmor makes them
      Current = FloatToGeneralText(CurrentFigure(Ticks), '.');
      Average = FloatToGeneralText(
          AverageFigure(Total, static_cast<std::int64_t>(Pass)), '.');
    }
    ComposeStatusLine(Line, Current, Average);
    Block += Line;
    Block += LineTrailer;
    // Ends holds the running offset just past each line, which lets First cut the block after any
    // count of lines without scanning it.
    Ends.push_back(Block.size());
  }
}

std::string_view StatusLines::First(std::size_t Lines) const {
  // First(0) is empty; otherwise the cut falls at the end of line Lines, so First(1) is the first
  // line with its trailer.
  return std::string_view(Block).substr(0, Lines == 0 ? 0 : Ends[Lines - 1]);
}

std::string StatusLines::Stream(std::uint64_t Lines) const {
  std::string Out = Head;
  // Whole blocks first, then a partial one: with 150,000 lines that is two blocks of 65,536 lines,
  // then First(18,928).
  for (; Lines >= BlockLines(); Lines -= BlockLines())
    Out += Block;
  Out += First(static_cast<std::size_t>(Lines));
  return Out;
}

} // namespace vexmor::bench
