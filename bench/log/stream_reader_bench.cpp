//===- bench/log/stream_reader_bench.cpp - Reading vexmor's output --------===//
//
// vexmor-log follows a live run of a pass every few hundred milliseconds; it
// must also read a long saved run quickly. This reads status lines in the
// 64 KiB pieces vexmor-log reads, and with what each pass costs besides:
// the figures read and the ticks recovered.
//
//===----------------------------------------------------------------------===//

#include "log/pass_figures.h"
#include "log/stream_reader.h"
#include "meter/console_report.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vexmor;

constexpr std::size_t Lines = 100'000;
constexpr std::size_t Piece = 64 * 1024;

/// A stream of Lines status lines of real-looking figures.
std::string Stream() {
  std::string Out =
      std::string(Banner) + "\r\n" + std::string(CorrectionLabel) + "28\r\n";
  for (std::size_t I = 0; I < Lines; ++I)
    Out += std::string(CurrentLabel) + (I % 2 ? "3.49921824548381" : "8.1568") +
           std::string(AverageLabel) + "3.75097654916187" +
           std::string(StatusTail) + std::string(LineTrailer);
  return Out;
}

void BM_ReadStatusLines(benchmark::State &State) {
  const std::string Text = Stream();
  std::vector<log::StreamEvent> Events;
  for (auto _ : State) {
    log::StreamReader Reader;
    std::int64_t Ticks = 0;
    for (std::size_t At = 0; At < Text.size(); At += Piece) {
      Events.clear();
      Reader.Feed(std::string_view(Text).substr(At, Piece), Events);
      for (const log::StreamEvent &Event : Events)
        if (Event.What == log::StreamEvent::Kind::Status)
          Ticks +=
              log::TicksOfPass(log::ReadFigure(Event.First, '.')).value_or(0);
    }
    benchmark::DoNotOptimize(Ticks);
  }
  State.SetItemsProcessed(State.iterations() *
                          static_cast<benchmark::IterationCount>(Lines));
}
BENCHMARK(BM_ReadStatusLines)->Unit(benchmark::kMillisecond);

} // namespace
