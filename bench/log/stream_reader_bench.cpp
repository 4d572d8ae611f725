//===- bench/log/stream_reader_bench.cpp - Reading vexmor's output --------===//
//
// The reader alone, beside the whole program's run (vexmor_log_bench.cpp):
// status lines as vexmor writes them, in the pieces vexmor-log reads, with
// the ticks recovered from each current figure.
//
//===----------------------------------------------------------------------===//

#include "bench/log/status_lines.h"
#include "log/reading/pass_figures.h"
#include "log/reading/stream_reader.h"
#include "log/run/recorder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vexmor;

constexpr std::uint64_t Lines = 200'000;

void BM_ReadStatusLines(benchmark::State &State) {
  const std::string Text = bench::StatusLines().Stream(Lines);
  std::vector<log::StreamEvent> Events;
  for (auto _ : State) {
    log::StreamReader Reader;
    std::int64_t Ticks = 0;
    for (std::size_t At = 0; At < Text.size(); At += log::ReadSize) {
      Events.clear();
      if (!Reader.Feed(std::string_view(Text).substr(At, log::ReadSize), Events)
               .IsOk())
        return State.SkipWithError("the reader refused the stream");
      for (const log::StreamEvent &Event : Events)
        Ticks += log::TicksOfPass(Event.Current).value_or(0);
    }
    benchmark::DoNotOptimize(Ticks);
  }
  State.SetItemsProcessed(State.iterations() *
                          static_cast<benchmark::IterationCount>(Lines));
}
BENCHMARK(BM_ReadStatusLines)->Unit(benchmark::kMillisecond);

} // namespace
