//===- log/output/run_output.h - What a run is written to -------*- C++ -*-===//
//
// Every output of a run (the CSV, the live line, the summary, the chart,
// the metrics file) takes every pass as it comes, a flush after each piece of
// input, then the end, and keeps what it needs of them itself.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_RUN_OUTPUT_H
#define VEXMOR_LOG_OUTPUT_RUN_OUTPUT_H

#include "log/record/run_record.h"
#include "log/text/log_status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexmor::log {

/// How the run came out, for the outputs written at its end.
struct RunEnd {
  const RunRecord *Record = nullptr;
  double CounterMhz = 0; ///< the counter's final rate
  /// Where the rate came from: "as given (--tsc-mhz)", or how long it was
  /// measured.
  std::string RateSource;
  /// How the run ended, its bytes from the input already escaped; it
  /// starts with "failed: " when the run is not Whole.
  std::string Ended;
  std::uint64_t CutShortBytes = 0;
  /// The run's verdict as it stands when this output ends, as the exit
  /// status 0 says it: the run ended as it was asked to (its limit, for a
  /// bounded run; the end of the input or a stop otherwise) and nothing
  /// failed: vexmor, the input, vexmor-log or an output ended before.
  bool Whole = false;
  /// The command that reads the stream --save kept back, at the rate this
  /// run measured; empty without one.
  std::string ReadAgain;
  /// Why passes got no account (--run), or empty.
  std::string WhyNoAccount;
  /// Where the accounts' parts come from and what the system does not
  /// tell, a line each, where the summary says it.
  std::vector<std::string> AccountSources;
  /// Where each file of the run went, a line each: "the CSV: run.csv".
  std::vector<std::string> Written;
};

class RunOutput {
public:
  virtual ~RunOutput() = default;
  virtual Status Pass(const PassRow &Row) = 0;
  /// The piece of input the passes came in is read: what is held goes out.
  virtual Status Flush() { return Status::Ok(); }
  virtual Status End(const RunEnd &End) = 0;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_RUN_OUTPUT_H
