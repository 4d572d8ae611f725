//===- meter/ipc_figures.cpp - Instructions-per-tick arithmetic -----------===//

#include "meter/ipc_figures.h"

namespace vexmor {

// The figure is KernelInstructions over the mean ticks per pass, worked out in long double. For
// example, a total of 1,200,000,000 over 4 runs gives a mean of 300,000,000 and a figure of 2.
double AverageFigure(CycleCount Total, std::int64_t Runs) {
  const long double MeanCycles =
      static_cast<long double>(Total) / static_cast<long double>(Runs);
  return static_cast<double>(static_cast<long double>(KernelInstructions) /
                             MeanCycles);
}

double CurrentFigure(CycleCount Cycles) {
  return static_cast<double>(static_cast<long double>(KernelInstructions) /
                             static_cast<long double>(Cycles));
}

} // namespace vexmor
