//===- bench/log/status_lines.h - A stream as vexmor writes it --*- C++ -*-===//
//
// The benchmarks of vexmor-log read a real kind of stream: the banner, the
// correction line, then status lines made by vexmor's own figures and
// number text, of passes around 160 million ticks with a dip now and then.
// A stream of any length repeats one block of distinct lines.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_BENCH_LOG_STATUS_LINES_H
#define VEXMOR_BENCH_LOG_STATUS_LINES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::bench {

class StatusLines {
public:
  /// Makes the block of distinct lines.
  StatusLines();

  /// The banner and the correction line.
  const std::string &Start() const { return Head; }
  /// Status lines from the block's start, at most the block's length.
  std::string_view First(std::size_t Lines) const;
  std::size_t BlockLines() const { return Ends.size(); }

  /// The whole stream of Lines status lines, in memory.
  std::string Stream(std::uint64_t Lines) const;

private:
  std::string Head;
  std::string Block;
  std::vector<std::size_t> Ends; ///< each line's end in Block
};

} // namespace vexmor::bench

#endif // VEXMOR_BENCH_LOG_STATUS_LINES_H
