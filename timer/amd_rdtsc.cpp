//===- timer/amd_rdtsc.cpp - Time-stamp-counter cycle timer ---------------===//

#include "timer/amd_rdtsc.h"

#include "time_stamp_counter.h"

namespace vexmor {

// Shared by the functions below: TimerStart must run before each TimerStop, which reads
// StartStamp, and CalibrateTimer overwrites all four.
CycleCount StartStamp = 0;
CycleCount StopStamp = 0;
CycleCount Correction = 0;
CycleCount CalibrationSum = 0;

void TimerStart() { StartStamp = ReadTimeStampCounter(); }

CycleCount TimerStop() {
  StopStamp = ReadTimeStampCounter();
  return CorrectedTicks(StartStamp, StopStamp, Correction);
}

void CalibrateTimer() {
  // Zeroed first so the calibration passes time a bare TimerStart and TimerStop with no correction
  // applied; their average then becomes the correction.
  Correction = 0;
  CalibrationSum = 0;
  for (CycleCount Pass = 0; Pass < CalibrationPasses; ++Pass) {
    TimerStart();
    CalibrationSum = WrappingAdd(CalibrationSum, TimerStop());
  }
  // C++ division truncates toward zero: 33999 gives 33, -1500 gives -1.
  Correction = CalibrationSum / CalibrationPasses;
}

} // namespace vexmor
