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
// standard output. Not installed: a tool of the project's documents.
//
//===----------------------------------------------------------------------===//

#include "log/output/chart_output.h"
#include "log/output/run_summary.h"
#include "log/run/log_options.h"
#include "log/run/recorder.h"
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

/// The CSV's fields a chart's band needs, by the header's names.
constexpr const char *AccountFields[] = {"pass",      "ticks",      "on_cpu_s",
                                         "waiting_s", "stolen_s",   "other_s",
                                         "switches",  "migrations", "cpu"};

/// Row's fields, split at each comma.
std::vector<std::string_view> Fields(std::string_view Row) {
  std::vector<std::string_view> Out;
  for (std::size_t At = 0;;) {
    const std::size_t Comma = Row.find(',', At);
    Out.push_back(Row.substr(At, Comma - At));
    if (Comma == std::string_view::npos)
      return Out;
    At = Comma + 1;
  }
}

template <typename Number> bool Parse(std::string_view Text, Number &Out) {
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Out);
  return Error == std::errc() && End == Text.data() + Text.size();
}

/// Each pass's account and ticks, as the CSV of a --run holds them.
struct KeptAccount {
  std::int64_t Ticks = 0;
  std::optional<PassAccount> Account; ///< none where its fields are empty
};

/// The accounts of Text, a CSV that --csv wrote, by pass; a failure names
/// the line that is not one.
Status ReadAccounts(std::string_view Text,
                    std::map<std::uint64_t, KeptAccount> &Out) {
  std::map<std::string_view, std::size_t> Column;
  std::size_t Line = 0;
  for (std::size_t At = 0; At < Text.size(); ++Line) {
    const std::size_t End = std::min(Text.find('\n', At), Text.size());
    const std::vector<std::string_view> Row = Fields(Text.substr(At, End - At));
    At = End + 1;
    if (Line == 0) {
      for (std::size_t I = 0; I < Row.size(); ++I)
        Column[Row[I]] = I;
      for (const char *Name : AccountFields)
        if (!Column.count(Name))
          return Status::Failed(std::string("the accounts' CSV has no ") +
                                Name + " column");
      continue;
    }
    const auto Field = [&](const char *Name) {
      const std::size_t I = Column.at(Name);
      return I < Row.size() ? Row[I] : std::string_view();
    };
    std::uint64_t Pass = 0, Switches = 0;
    KeptAccount Kept;
    PassAccount Account;
    bool Read = Parse(Field("pass"), Pass) && Parse(Field("ticks"), Kept.Ticks);
    // A part the system did not tell is empty; a CSV written before
    // accounts covered several passes has no account_passes.
    const auto Told = [&](const char *Name, auto &Value, bool &IsTold) {
      IsTold = !Field(Name).empty();
      return !IsTold || Parse(Field(Name), Value);
    };
    PartsTold &Parts = Account.Told;
    bool HasPasses = false;
    if (Read && !Field("on_cpu_s").empty()) {
      Read = Parse(Field("on_cpu_s"), Account.OnCpu) &&
             Told("waiting_s", Account.Waiting, Parts.Waiting) &&
             Told("stolen_s", Account.Stolen, Parts.Stolen) &&
             Parse(Field("other_s"), Account.Other) &&
             Told("switches", Switches, Parts.Switches) &&
             Told("migrations", Account.Migrations, Parts.Migrations) &&
             (Field("cpu").empty() || Parse(Field("cpu"), Account.Cpu)) &&
             (!Column.count("account_passes") ||
              Told("account_passes", Account.Passes, HasPasses));
      Account.Involuntary = Switches; // the CSV keeps only their sum
      Kept.Account = Account;
    }
    if (!Read)
      return Status::Failed("the accounts' CSV's line " +
                            std::to_string(Line + 1) + " is not a pass's row");
    Out[Pass] = Kept;
  }
  return Status::Ok();
}

/// Gives each pass its kept account, then hands it on: the same pass of
/// the same run (its ticks), or the run ends failed.
class AccountsFromCsv final : public RunOutput {
public:
  AccountsFromCsv(std::map<std::uint64_t, KeptAccount> Kept,
                  std::vector<RunOutput *> Into)
      : Accounts(std::move(Kept)), Outputs(std::move(Into)) {}
  Status Pass(const PassRow &Row) override {
    PassRow WithAccount = Row;
    const auto Found = Accounts.find(Row.Pass);
    if (Found != Accounts.end() && Row.Ticks &&
        Found->second.Ticks != *Row.Ticks)
      return Status::Failed("the accounts' CSV is of another run: pass " +
                            std::to_string(Row.Pass) + " took " +
                            std::to_string(Found->second.Ticks) +
                            " ticks there, " + std::to_string(*Row.Ticks) +
                            " in the stream");
    if (Found != Accounts.end())
      WithAccount.Account = Found->second.Account;
    for (RunOutput *Output : Outputs)
      if (Status Passed = Output->Pass(WithAccount); !Passed.IsOk())
        return Passed;
    return Status::Ok();
  }
  Status End(const RunEnd &End) override {
    for (RunOutput *Output : Outputs)
      if (Status Ended = Output->End(End); !Ended.IsOk())
        return Ended;
    return Status::Ok();
  }

private:
  std::map<std::uint64_t, KeptAccount> Accounts;
  std::vector<RunOutput *> Outputs;
};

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
  AccountsFromCsv Accounts(std::move(Kept), {&Summary, &Chart});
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
