//===- bench/log/status_stream.cpp - A saved stream of N status lines -----===//
//
//   status_stream LINES >FILE
//
// Writes a stream as vexmor writes it (StatusLines), of LINES status lines,
// for the benchmarks that time a built vexmor-log reading a saved stream.
//
//===----------------------------------------------------------------------===//

#include "bench/log/status_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int Argc, char **Argv) {
  if (Argc != 2) {
    std::fputs("usage: status_stream LINES >FILE\n", stderr);
    return 2;
  }
  const vexmor::bench::StatusLines Lines;
  std::uint64_t Left = std::strtoull(Argv[1], nullptr, 10);
  bool Ok = std::fwrite(Lines.Start().data(), 1, Lines.Start().size(),
                        stdout) == Lines.Start().size();
  while (Ok && Left > 0) {
    const std::size_t Now = static_cast<std::size_t>(
        std::min<std::uint64_t>(Left, Lines.BlockLines()));
    const std::string_view Block = Lines.First(Now);
    Ok = std::fwrite(Block.data(), 1, Block.size(), stdout) == Block.size();
    Left -= Now;
  }
  return Ok && std::fflush(stdout) == 0 ? 0 : 1;
}
