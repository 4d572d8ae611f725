//===- log/run/saved_run.h - What a saved stream's run keeps ----*- C++ -*-===//
//
// --save FILE keeps vexmor's bytes in FILE as they came (a file any earlier
// vexmor-log reads), and what the bytes do not hold in FILE.run beside it:
// a line "accounts:" and each pass's account as CSV rows, written as the
// passes come (a long run keeps none of them in memory), then an empty line
// and the machine and the date of the recording, the counter's rate and the
// passes recorded as "name: value" lines, the shape of doc/runs/*.run.
// vexmor-log FILE reads both and draws the run again; a FILE without its .run
// reads as before, and tools/redraw-charts reads the same rows from a CSV that
// --csv wrote.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RUN_SAVED_RUN_H
#define VEXMOR_LOG_RUN_SAVED_RUN_H

#include "log/output/chart_output.h"
#include "log/output/run_output.h"
#include "log/record/pass_account.h"
#include "log/system/output_file.h"
#include "log/text/log_status.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

/// What follows a saved stream's name to name its run.
inline constexpr std::string_view SavedRunSuffix = ".run";

/// A pass's ticks and account, as kept.
struct KeptAccount {
  std::int64_t Ticks = 0;
  std::optional<PassAccount> Account; ///< none where its fields are empty
};

/// A saved stream's run, as FILE.run holds it.
struct SavedRun {
  ChartMachine Machine;
  double CounterMhz = 0;
  std::uint64_t Passes = 0;
  std::map<std::uint64_t, KeptAccount> Accounts;
};

/// FILE.run's text for the stream saved as StreamName.
std::string SavedRunText(const SavedRun &Run, std::string_view StreamName);

/// Reads FILE.run's text; a failure names the line that is wrong.
Status ReadSavedRun(std::string_view Text, SavedRun &Out);

/// The accounts of Text, CSV rows under a header (as --csv writes them, or
/// FILE.run after "accounts:"), by pass; a failure names the line that is
/// not one, counted from FirstLine.
Status ReadAccounts(std::string_view Text,
                    std::map<std::uint64_t, KeptAccount> &Out,
                    std::size_t FirstLine = 1);

/// Keeps each pass's account as the run goes, and writes FILE.run at its
/// end, the machine and the date then.
class SavedRunOutput final : public RunOutput {
public:
  SavedRunOutput(OutputTarget Into, std::string StreamName)
      : Target(std::move(Into)), Stream(std::move(StreamName)) {}
  /// Opens FILE.run and writes its start, before the run.
  Status Begin();
  Status Pass(const PassRow &Row) override;
  Status End(const RunEnd &End) override;

private:
  OutputTarget Target;
  std::string Stream;
  OutputFile File;
};

/// Gives each pass its kept account, then hands it on: the same pass of
/// the same run (its ticks), or the run ends failed.
class AccountsFromSave final : public RunOutput {
public:
  AccountsFromSave(std::map<std::uint64_t, KeptAccount> Kept,
                   std::vector<RunOutput *> Into)
      : Accounts(std::move(Kept)), Outputs(std::move(Into)) {}
  Status Pass(const PassRow &Row) override;
  Status Flush() override;
  Status End(const RunEnd &End) override;

private:
  std::map<std::uint64_t, KeptAccount> Accounts;
  std::vector<RunOutput *> Outputs;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RUN_SAVED_RUN_H
