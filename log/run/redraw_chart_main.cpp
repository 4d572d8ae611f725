//===- log/run/redraw_chart_main.cpp - A kept run's chart drawn again -----===//
//
//   redraw-chart --tsc-mhz RATE --host NAME --processor BRAND --date DATE
//                [--accounts CSV] --svg FILE < SAVED-STREAM
//
// Draws the chart of a stream saved with --save as vexmor-log draws it,
// naming the machine and the date given instead of this one's and now's,
// so that the same inputs give the same file anywhere (tools/redraw-charts
// redraws the documents' charts). A saved stream holds no accounts: with
// --accounts, each pass takes its account from the CSV that --csv wrote of
// the same --run, which gives the chart its band. The summary goes to
// standard output. Not installed: a tool of the project's documents. The
// CSV's rows are read as vexmor-log reads a saved run's (log/run/saved_run.h).
//
//===----------------------------------------------------------------------===//

#include "log/output/chart_output.h"
#include "log/output/run_summary.h"
#include "log/run/log_options.h"
#include "log/run/recorder.h"
#include "log/run/saved_run.h"
#include "log/system/log_system.h"
#include "log/system/posix/kernel_text.h"
#include "log/text/exit_status.h"

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {
namespace {

template <typename Number> bool Parse(std::string_view Text, Number &Out) {
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Out);
  return Error == std::errc() && End == Text.data() + Text.size();
}

struct RedrawOptions {
  std::optional<double> CounterMhz;
  ChartMachine Machine;
  std::optional<std::string> Accounts, Svg;
};

/// The options; a failure says which is wrong or missing.
Status ReadRedrawOptions(int Count, char **Arguments, RedrawOptions &Out) {
  for (int I = 0; I < Count; I += 2) {
    const std::string_view Name = Arguments[I];
    if (I + 1 >= Count)
      return Status::Failed(std::string(Name) + " needs a value");
    const std::string Value = Arguments[I + 1];
    double Mhz = 0;
    if (Name == "--tsc-mhz" && Parse(Value, Mhz) && Mhz > 0)
      Out.CounterMhz = Mhz;
    else if (Name == "--host")
      Out.Machine.Host = Value;
    else if (Name == "--processor")
      Out.Machine.Processor = Value;
    else if (Name == "--date")
      Out.Machine.Date = Value;
    else if (Name == "--accounts")
      Out.Accounts = Value;
    else if (Name == "--svg")
      Out.Svg = Value;
    else
      return Status::Failed("not an option with a value: " + std::string(Name) +
                            " " + Value);
  }
  if (!Out.CounterMhz || Out.Machine.Host.empty() ||
      Out.Machine.Processor.empty() || Out.Machine.Date.empty() || !Out.Svg)
    return Status::Failed("--tsc-mhz, --host, --processor, --date and --svg "
                          "are all needed");
  return Status::Ok();
}

int Fail(const Status &Why, int Status) {
  SayOnError(Why.Text(), "redraw-chart: ");
  return Status;
}

int Redraw(const RedrawOptions &Options) {
  std::map<std::uint64_t, KeptAccount> Kept;
  if (Options.Accounts) {
    std::string Text;
    if (!ReadKernelText(Options.Accounts->c_str(), Text))
      return Fail(Status::Failed("cannot read " + *Options.Accounts),
                  LogFailed);
    if (Status Read = ReadAccounts(Text, Kept); !Read.IsOk())
      return Fail(Read, LogFailed);
  }
  OutputTarget Target;
  if (Status Checked = CheckTarget("--svg", *Options.Svg, Target);
      !Checked.IsOk())
    return Fail(Checked, LogFailed);
  SummaryOutput Summary(1);
  ChartOutput Chart(Target, &Summary, Options.Machine);
  AccountsFromSave Accounts(std::move(Kept), {&Summary, &Chart});
  Recorder Run(DefaultOptions().PerCycle, Options.CounterMhz, {&Accounts});
  return Run.Run();
}

} // namespace
} // namespace vexmor::log

int main(int Argc, char **Argv) {
  using namespace vexmor::log;
  RedrawOptions Options;
  if (Status Read = ReadRedrawOptions(Argc - 1, Argv + 1, Options);
      !Read.IsOk())
    return Fail(Read, UsageError);
  return Redraw(Options);
}
