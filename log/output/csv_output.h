//===- log/output/csv_output.h - The run as CSV -----------------*- C++ -*-===//
//
// One header row, then a row per pass. The rows of each piece of input are
// written together once it is read, so that a run stopped at any moment
// keeps every pass logged so far, and whole: a row the disk could not take
// is taken back. Numbers have a full stop as their decimal mark whatever
// vexmor's was. The pass's account (with --run) follows in every row, its
// fields empty where there is none, so that every run has the one header.
// Two core clocks: core_mhz, the figure's estimate over all the pass's
// ticks (a lower bound, as they count time off a CPU), and
// core_mhz_on_cpu, its account's cycles over their time on a CPU.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_CSV_OUTPUT_H
#define VEXMOR_LOG_OUTPUT_CSV_OUTPUT_H

#include "log/output/run_output.h"
#include "log/system/output_file.h"

#include <string>
#include <string_view>

namespace vexmor::log {

/// The header row, without its line end: the columns' names, made from
/// the same list of columns as every row.
extern const std::string_view CsvHeader;

/// The counter's rate as a row writes it, made again only when it changes:
/// it is the same for row after row.
class RateField {
public:
  std::string_view Of(double Mhz);

private:
  double Last = -1;
  std::string Text;
};

/// Adds Row's text and its line end to Out, its account's core clock at
/// PerCycle instructions a cycle. A number past a double's range leaves
/// its field empty, as do the account's where the pass has none (the
/// processor's counts where they were not counted, the CPU where it is not
/// known).
void AppendCsvRow(std::string &Out, const PassRow &Row, RateField &Rate,
                  double PerCycle);

class CsvOutput final : public RunOutput {
public:
  /// PerCycle: instructions a core cycle (--per-cycle).
  explicit CsvOutput(double InstructionsPerCycle)
      : PerCycle(InstructionsPerCycle) {}
  /// Opens Target and writes the header, before the run.
  Status Begin(const OutputTarget &Target);
  Status Pass(const PassRow &Row) override;
  Status Flush() override;
  Status End(const RunEnd &End) override;

private:
  OutputFile File;
  std::string Rows; ///< whole rows not yet written
  RateField Rate;
  double PerCycle;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_CSV_OUTPUT_H
