//===- bench/log/run_disturbance_bench.cpp - Does --run change vexmor? ----===//
//
// vexmor run by vexmor-log --run, which reads the kernel's figures for it
// at every pass, against vexmor alone in a pipeline (vexmor | vexmor-log,
// which reads nothing of it): Rounds pairs of runs, the two ways in turn,
// Passes passes each, the first WarmUpPasses of a run left out (the clock
// rises while they run). vexmor is pinned to the last CPU this process
// may use both ways, so that the scheduler's choices do not differ. Reported:
// the median current figure of each way over all its passes, and their ratio
// (run over alone; 1 is no disturbance). A measurement of this machine at this
// time, not a bound: other load moves both ways alike only because they
// alternate.
//
//===----------------------------------------------------------------------===//

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 10;
constexpr int Passes = 40;
constexpr int WarmUpPasses = 10;

/// The current figures of a run's CSV, after the warm-up.
std::vector<double> Figures(const std::string &Csv) {
  std::ifstream Rows(Csv);
  std::string Row;
  std::vector<double> Out;
  for (int Line = 0; std::getline(Rows, Row); ++Line) {
    if (Line <= WarmUpPasses)
      continue; // the header, then the warm-up
    std::istringstream Fields(Row);
    std::string Field;
    for (int Column = 0; Column <= 3; ++Column)
      std::getline(Fields, Field, ',');
    Out.push_back(std::strtod(Field.c_str(), nullptr));
  }
  return Out;
}

double Median(std::vector<double> Values) {
  if (Values.empty())
    return 0;
  const auto Middle = Values.begin() + static_cast<long>(Values.size() / 2);
  std::nth_element(Values.begin(), Middle, Values.end());
  return *Middle;
}

/// One run of Passes passes one way; false when it did not record them.
bool RunOnce(const std::string &Command, const std::string &Csv,
             std::vector<double> &Into) {
  if (std::system(Command.c_str()) != 0)
    return false;
  const std::vector<double> Got = Figures(Csv);
  Into.insert(Into.end(), Got.begin(), Got.end());
  return Got.size() == Passes - WarmUpPasses;
}

/// "taskset -c N " for the last CPU this process may use.
std::string PinnedToLastCpu() {
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof Set, &Set) != 0)
    return "";
  int Last = -1;
  for (int Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
    if (CPU_ISSET(static_cast<std::size_t>(Cpu), &Set))
      Last = Cpu;
  return Last < 0 ? "" : "taskset -c " + std::to_string(Last) + " ";
}

void BM_RunDisturbance(benchmark::State &State) {
  const std::string Csv =
      (std::filesystem::temp_directory_path() / "vexmor-run-disturbance.csv")
          .string();
  const std::string Options = " --passes " + std::to_string(Passes) +
                              " --csv '" + Csv + "' > /dev/null 2>&1";
  const std::string Vexmor = PinnedToLastCpu() + "'" VEXMOR_PATH "'";
  const std::string Alone = Vexmor + " | '" VEXMOR_LOG_PATH "'" + Options;
  const std::string Run =
      "'" VEXMOR_LOG_PATH "'" + Options + " --run " + Vexmor;
  std::vector<double> AloneFigures, RunFigures;
  for (auto _ : State)
    for (int Round = 0; Round < Rounds; ++Round)
      if (!RunOnce(Alone, Csv, AloneFigures) ||
          !RunOnce(Run, Csv, RunFigures)) {
        State.SkipWithError("a run did not record its passes");
        break;
      }
  std::filesystem::remove(Csv);
  const double AloneMedian = Median(AloneFigures);
  const double RunMedian = Median(RunFigures);
  State.counters["alone_median"] = AloneMedian;
  State.counters["run_median"] = RunMedian;
  State.counters["ratio"] = AloneMedian > 0 ? RunMedian / AloneMedian : 0;
}
BENCHMARK(BM_RunDisturbance)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
