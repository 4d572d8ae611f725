//===- bench/log/vexmor_log_bench.cpp - vexmor-log over a long run --------===//
//
// The whole program as a user runs it on a saved stream: the built
// vexmor-log, a process of its own, reads 10 million status lines
// (VEXMOR_LOG_LINES=N for another count) from a pipe and writes the CSV,
// the chart and the summary into a temporary folder, the counter's rate
// given. lines_per_second is over the real time from its start to its exit;
// bytes_per_pass is its peak memory less the peak of a run of no pass (the
// program itself), over the passes. The goal: 3 million lines a second and
// 16 bytes a pass.
//
//===----------------------------------------------------------------------===//

#include "bench/log/status_lines.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vexmor::bench::StatusLines;

constexpr std::uint64_t DefaultLines = 10'000'000;

std::uint64_t LinesToRun() {
  const char *Given = std::getenv("VEXMOR_LOG_LINES");
  return Given != nullptr ? std::strtoull(Given, nullptr, 10) : DefaultLines;
}

class TemporaryFolder {
public:
  TemporaryFolder() {
    std::string Pattern =
        (std::filesystem::temp_directory_path() / "vexmor-log-bench-XXXXXX")
            .string();
    if (mkdtemp(Pattern.data()) != nullptr)
      Path = Pattern;
  }
  ~TemporaryFolder() {
    std::error_code Ignored; // nothing to do about a file left behind
    if (!Path.empty())
      std::filesystem::remove_all(Path, Ignored);
  }
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;

  std::string Path; ///< empty when it could not be made
};

/// One run of vexmor-log.
struct Run {
  std::string Failure; ///< empty when it recorded every pass
  double PeakBytes = 0;
  double CpuSeconds = 0;
};

bool WriteAll(int Descriptor, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Wrote = write(Descriptor, Bytes.data(), Bytes.size());
    if (Wrote < 0 && errno == EINTR)
      continue;
    if (Wrote <= 0)
      return false;
    Bytes.remove_prefix(static_cast<std::size_t>(Wrote));
  }
  return true;
}

bool WriteStream(int Descriptor, const StatusLines &Lines,
                 std::uint64_t Count) {
  bool Fed = WriteAll(Descriptor, Lines.Start());
  for (; Fed && Count >= Lines.BlockLines(); Count -= Lines.BlockLines())
    Fed = WriteAll(Descriptor, Lines.First(Lines.BlockLines()));
  return Fed && WriteAll(Descriptor, Lines.First(Count));
}

std::string ReadFile(const std::string &Path) {
  std::ostringstream Text;
  Text << std::ifstream(Path).rdbuf();
  return Text.str();
}

/// The passes the summary counts, or -1 without that line.
long long PassesOf(const std::string &Summary) {
  constexpr std::string_view Label = "Passes:";
  const std::size_t At = Summary.find(Label);
  return At == std::string::npos
             ? -1
             : std::strtoll(Summary.c_str() + At + Label.size(), nullptr, 10);
}

/// Starts vexmor-log under peak_memory, its input a pipe whose end it
/// returns in Input, its standard output and error into Folder/summary.
pid_t Start(const std::string &Folder, int &Input) {
  const std::string Report = Folder + "/peak", Summary = Folder + "/summary",
                    Csv = Folder + "/run.csv", Svg = Folder + "/run.svg";
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0)
    return -1;
  const pid_t Child = fork();
  if (Child == 0) {
    const int Output =
        open(Summary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Output >= 0 && dup2(Pipe[0], 0) == 0 && dup2(Output, 1) == 1 &&
        dup2(Output, 2) == 2)
      execl(PEAK_MEMORY_PATH, "peak_memory", Report.c_str(), VEXMOR_LOG_PATH,
            "--csv", Csv.c_str(), "--svg", Svg.c_str(), "--tsc-mhz", "2600",
            nullptr);
    _exit(127);
  }
  close(Pipe[0]);
  Input = Pipe[1];
  if (Child < 0)
    close(Input);
  return Child;
}

/// vexmor-log on a stream of Count status lines, to its end.
Run RecordRun(const std::string &Folder, const StatusLines &Lines,
              std::uint64_t Count) {
  Run Out;
  int Input = -1;
  const pid_t Child = Start(Folder, Input);
  if (Child < 0) {
    Out.Failure = "cannot start vexmor-log";
    return Out;
  }
  const bool Fed = WriteStream(Input, Lines, Count);
  close(Input);
  int Status = 0;
  const bool Ended = waitpid(Child, &Status, 0) == Child;
  const std::string Summary = ReadFile(Folder + "/summary");
  if (!Fed || !Ended || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    Out.Failure =
        "vexmor-log failed (status " + std::to_string(Status) + "): " + Summary;
  else if (PassesOf(Summary) != static_cast<long long>(Count))
    Out.Failure = "vexmor-log did not count " + std::to_string(Count) +
                  " passes: " + Summary;
  else if (!(std::ifstream(Folder + "/peak") >> Out.PeakBytes >>
             Out.CpuSeconds))
    Out.Failure = "peak_memory reported nothing";
  return Out;
}

void BM_RecordLongRun(benchmark::State &State) {
  // A vexmor-log that ends early must not end the benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  const std::uint64_t Count = LinesToRun();
  const TemporaryFolder Folder;
  if (Folder.Path.empty())
    return State.SkipWithError("cannot make a temporary folder");
  const StatusLines Lines;
  const Run Empty = RecordRun(Folder.Path, Lines, 0);
  if (!Empty.Failure.empty())
    return State.SkipWithError(Empty.Failure.c_str());
  Run Long;
  for (auto _ : State)
    Long = RecordRun(Folder.Path, Lines, Count);
  if (!Long.Failure.empty())
    return State.SkipWithError(Long.Failure.c_str());
  const auto Passes = static_cast<double>(Count);
  State.counters["lines_per_second"] =
      benchmark::Counter(Passes, benchmark::Counter::kIsRate);
  State.counters["bytes_per_pass"] =
      (Long.PeakBytes - Empty.PeakBytes) / std::max(Passes, 1.0);
  State.counters["peak_bytes"] = Long.PeakBytes;
  State.counters["no_pass_peak_bytes"] = Empty.PeakBytes;
  State.counters["cpu_seconds"] = Long.CpuSeconds;
}
BENCHMARK(BM_RecordLongRun)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
