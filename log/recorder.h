//===- log/recorder.h - One run read and recorded ---------------*- C++ -*-===//
//
// Reads standard input until it ends, Ctrl+C, the input proves not to be
// vexmor's, or an output fails; whatever ends it, every output still gets
// the end (the summary and the chart of the passes recorded), and the exit
// status says what went wrong first.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RECORDER_H
#define VEXMOR_LOG_RECORDER_H

#include "log/counter_rate.h"
#include "log/exit_status.h"
#include "log/run_output.h"
#include "log/run_record.h"
#include "log/stream_reader.h"

#include <optional>
#include <string>
#include <vector>

namespace vexmor::log {

/// The size of one read of standard input.
inline constexpr std::size_t ReadSize = 1 << 16;

class Recorder {
public:
  /// CounterMhz: the rate given, or none to measure it.
  Recorder(double PerCycle, std::optional<double> CounterMhz,
           std::vector<RunOutput *> Into);

  /// Records the run from standard input; the exit status. Failures are
  /// said on standard error.
  int Run();

private:
  enum class Reading { Going, Ended, Stopped };
  Reading ReadPiece(std::vector<char> &Buffer);
  void Take(const StreamEvent &Event);
  double RateNow();
  void Fail(ExitStatus Status, const std::string &Sentence);
  void ForEachOutput(Status (RunOutput::*Call)());
  RunEnd EndOfRun(Reading How);

  std::optional<double> GivenMhz;
  std::vector<RunOutput *> Outputs;
  RunRecord Record;
  CounterRate Rate;
  StreamReader Reader;
  std::vector<StreamEvent> Events;
  /// vexmor's own failure, once seen: it stays how the run ended.
  std::optional<std::string> VexmorFailure;
  ExitStatus Outcome = Recorded;
  std::vector<std::string> Failures;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RECORDER_H
