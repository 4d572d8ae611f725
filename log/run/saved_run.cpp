//===- log/run/saved_run.cpp - What a saved stream's run keeps ------------===//

#include "log/run/saved_run.h"

#include "log/text/fixed_text.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

namespace vexmor::log {
namespace {

/// The CSV's fields every account needs, by the header's names.
constexpr const char *AccountFields[] = {"pass",      "ticks",      "on_cpu_s",
                                         "waiting_s", "stolen_s",   "other_s",
                                         "switches",  "migrations", "cpu"};

/// The header FILE.run's rows go under: AccountFields, then what --csv's
/// own CSV may lack.
constexpr std::string_view SavedHeader =
    "pass,ticks,on_cpu_s,waiting_s,stolen_s,other_s,switches,migrations,cpu,"
    "account_passes,forced,pinned_cpu,cycles,instructions,core_mhz";

/// The line FILE.run's accounts follow.
constexpr std::string_view AccountsLine = "accounts:";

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

/// Text's lines without their ends (a CR before the LF too: a file copied
/// through Windows).
std::vector<std::string_view> Lines(std::string_view Text) {
  std::vector<std::string_view> Out;
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t End = std::min(Text.find('\n', At), Text.size());
    std::string_view Line = Text.substr(At, End - At);
    if (Line.ends_with('\r'))
      Line.remove_suffix(1);
    Out.push_back(Line);
    At = End + 1;
  }
  return Out;
}

/// A told part's field: empty where the system does not tell it.
template <typename Number>
void AppendTold(std::string &Out, bool Told, Number Value) {
  Out += ',';
  if (!Told)
    return;
  if constexpr (std::is_floating_point_v<Number>)
    AppendShortest(Out, Value);
  else
    Out += std::to_string(Value);
}

std::string AccountRow(std::uint64_t Pass, const KeptAccount &Kept) {
  std::string Out = std::to_string(Pass) + ',' + std::to_string(Kept.Ticks);
  if (!Kept.Account)
    return Out + ",,,,,,,,,,,,,\n";
  const PassAccount &Account = *Kept.Account;
  const PartsTold &Told = Account.Told;
  AppendTold(Out, true, Account.OnCpu);
  AppendTold(Out, Told.Waiting, Account.Waiting);
  AppendTold(Out, Told.Stolen, Account.Stolen);
  AppendTold(Out, true, Account.Other);
  AppendTold(Out, Told.Switches, Account.Switches());
  AppendTold(Out, Told.Migrations, Account.Migrations);
  AppendTold(Out, Account.Cpu >= 0, Account.Cpu);
  AppendTold(Out, true, Account.Passes);
  AppendTold(Out, Told.Switches && Told.Forced, Account.Involuntary);
  AppendTold(Out, Account.PinnedCpu >= 0, Account.PinnedCpu);
  const bool Counted = Account.Core.has_value();
  AppendTold(Out, Counted, Counted ? Account.Core->Cycles : 0.0);
  AppendTold(Out, Counted, Counted ? Account.Core->Instructions : 0.0);
  AppendTold(Out, Counted, Counted ? Account.Core->Mhz : 0.0);
  return Out + '\n';
}

/// Reads one row's account into Kept; false where a field is not one.
bool ReadAccountRow(const std::map<std::string_view, std::size_t> &Column,
                    const std::vector<std::string_view> &Row,
                    std::uint64_t &Pass, KeptAccount &Kept) {
  const auto Field = [&](const char *Name) {
    const auto Found = Column.find(Name);
    return Found != Column.end() && Found->second < Row.size()
               ? Row[Found->second]
               : std::string_view();
  };
  if (!Parse(Field("pass"), Pass) || !Parse(Field("ticks"), Kept.Ticks))
    return false;
  if (Field("on_cpu_s").empty())
    return true; // a pass of no account
  // A part the system did not tell is empty; a CSV written before
  // accounts covered several passes has no account_passes.
  const auto Told = [&](const char *Name, auto &Value, bool &IsTold) {
    IsTold = !Field(Name).empty();
    return !IsTold || Parse(Field(Name), Value);
  };
  PassAccount Account;
  PartsTold &Parts = Account.Told;
  std::uint64_t Switches = 0, Forced = 0;
  bool HasPasses = false, HasCpu = false, HasPinned = false;
  CoreCounts Core;
  bool Cycles = false, Instructions = false, Mhz = false;
  const bool Read = Parse(Field("on_cpu_s"), Account.OnCpu) &&
                    Told("waiting_s", Account.Waiting, Parts.Waiting) &&
                    Told("stolen_s", Account.Stolen, Parts.Stolen) &&
                    Parse(Field("other_s"), Account.Other) &&
                    Told("switches", Switches, Parts.Switches) &&
                    Told("migrations", Account.Migrations, Parts.Migrations) &&
                    Told("cpu", Account.Cpu, HasCpu) &&
                    Told("account_passes", Account.Passes, HasPasses) &&
                    Told("forced", Forced, Parts.Forced) &&
                    Told("pinned_cpu", Account.PinnedCpu, HasPinned) &&
                    Told("cycles", Core.Cycles, Cycles) &&
                    Told("instructions", Core.Instructions, Instructions) &&
                    Told("core_mhz", Core.Mhz, Mhz) && Forced <= Switches;
  // --csv's CSV keeps only the switches' sum: all of them forced, as
  // tools/redraw-charts has always read them.
  Parts.Forced = Parts.Forced || !Column.count("forced");
  Account.Involuntary = Column.count("forced") ? Forced : Switches;
  Account.Voluntary = Switches - Account.Involuntary;
  if (Cycles && Instructions && Mhz)
    Account.Core = Core;
  Kept.Account = Account;
  return Read;
}

} // namespace

Status ReadAccounts(std::string_view Text,
                    std::map<std::uint64_t, KeptAccount> &Out,
                    std::size_t FirstLine) {
  const std::vector<std::string_view> Rows = Lines(Text);
  if (Rows.empty())
    return Status::Failed("the accounts have no header");
  std::map<std::string_view, std::size_t> Column;
  const std::vector<std::string_view> Header = Fields(Rows[0]);
  for (std::size_t I = 0; I < Header.size(); ++I)
    Column[Header[I]] = I;
  for (const char *Name : AccountFields)
    if (!Column.count(Name))
      return Status::Failed(std::string("the accounts have no ") + Name +
                            " column");
  for (std::size_t Line = 1; Line < Rows.size(); ++Line) {
    std::uint64_t Pass = 0;
    KeptAccount Kept;
    if (!ReadAccountRow(Column, Fields(Rows[Line]), Pass, Kept))
      return Status::Failed("the accounts' line " +
                            std::to_string(FirstLine + Line) +
                            " is not a pass's row");
    Out[Pass] = Kept;
  }
  return Status::Ok();
}

namespace {

/// FILE.run's start: what names it, then its accounts' header.
std::string SavedRunHead(std::string_view StreamName) {
  std::string Text = "# The run saved in " + std::string(StreamName) +
                     ", drawn again by vexmor-log " + std::string(StreamName) +
                     ".\n";
  Text += "stream: " + std::string(StreamName) + "\n";
  return Text.append(AccountsLine)
      .append("\n")
      .append(SavedHeader)
      .append("\n");
}

/// FILE.run's end, once the run has ended: an empty line after the
/// accounts, then what only the end knows.
std::string SavedRunTail(const SavedRun &Run) {
  return "\nhost: " + Run.Machine.Host + "\n" +
         "processor: " + Run.Machine.Processor + "\n" +
         "date: " + Run.Machine.Date + "\n" +
         "tsc-mhz: " + ShortestText(Run.CounterMhz) + "\n" +
         "passes: " + std::to_string(Run.Passes) + "\n";
}

/// Where the accounts that start at From end: at the first empty line,
/// or the text's end.
std::size_t AccountsEnd(std::string_view Text, std::size_t From) {
  for (std::size_t At = From; At < Text.size();) {
    const std::size_t End = std::min(Text.find('\n', At), Text.size());
    const std::string_view Line = Text.substr(At, End - At);
    if (Line.empty() || Line == "\r")
      return At;
    At = End + 1;
  }
  return Text.size();
}

} // namespace

std::string SavedRunText(const SavedRun &Run, std::string_view StreamName) {
  std::string Text = SavedRunHead(StreamName);
  for (const auto &[Pass, Kept] : Run.Accounts)
    Text += AccountRow(Pass, Kept);
  return Text + SavedRunTail(Run);
}

Status ReadSavedRun(std::string_view Text, SavedRun &Out) {
  const std::vector<std::string_view> Rows = Lines(Text);
  bool Rate = false, Passes = false;
  for (std::size_t Line = 0; Line < Rows.size(); ++Line) {
    const std::string_view Row = Rows[Line];
    if (Row == AccountsLine) {
      std::size_t At = 0; // the accounts start on the next line
      for (std::size_t Skipped = 0; Skipped <= Line; ++Skipped)
        At = Text.find('\n', At) + 1;
      const std::string_view Accounts =
          Text.substr(At, AccountsEnd(Text, At) - At);
      Status Read = ReadAccounts(Accounts, Out.Accounts, Line + 2);
      if (!Read.IsOk())
        return Read;
      Line += Lines(Accounts).size(); // on at the empty line after them
      continue;
    }
    if (Row.empty() || Row.starts_with('#'))
      continue;
    const std::size_t Colon = Row.find(": ");
    const std::string_view Name = Row.substr(0, Colon);
    const std::string_view Value =
        Colon == std::string_view::npos ? "" : Row.substr(Colon + 2);
    bool Known = Colon != std::string_view::npos;
    if (Name == "host")
      Out.Machine.Host = Value;
    else if (Name == "processor")
      Out.Machine.Processor = Value;
    else if (Name == "date")
      Out.Machine.Date = Value;
    else if (Name == "tsc-mhz")
      Known = Rate = Parse(Value, Out.CounterMhz) && Out.CounterMhz > 0;
    else if (Name == "passes")
      Known = Passes = Parse(Value, Out.Passes);
    // Other names (stream:, chart:) are the documents' own.
    if (!Known)
      return Status::Failed("line " + std::to_string(Line + 1) +
                            " is not \"name: value\"");
  }
  if (!Rate || !Passes || Out.Machine.Host.empty() || Out.Machine.Date.empty())
    return Status::Failed("it lacks one of host, date, tsc-mhz and passes");
  return Status::Ok();
}

Status SavedRunOutput::Begin() {
  Status Opened = File.Open(Target);
  return Opened.IsOk() ? File.Append(SavedRunHead(Stream)) : Opened;
}

Status SavedRunOutput::Pass(const PassRow &Row) {
  if (!Row.Ticks)
    return Status::Ok();
  return File.Append(AccountRow(Row.Pass, {*Row.Ticks, Row.Account}));
}

Status SavedRunOutput::End(const RunEnd &End) {
  SavedRun Ended;
  Ended.Machine = ThisMachine();
  Ended.CounterMhz = End.CounterMhz;
  Ended.Passes = End.Record ? End.Record->Passes() : 0;
  Status Step = File.Append(SavedRunTail(Ended));
  if (Step.IsOk())
    Step = File.Publish();
  Status Closed = File.Close();
  return Step.IsOk() ? Closed : Step;
}

Status AccountsFromSave::Pass(const PassRow &Row) {
  PassRow WithAccount = Row;
  const auto Found = Accounts.find(Row.Pass);
  if (Found != Accounts.end() && Row.Ticks && Found->second.Ticks != *Row.Ticks)
    return Status::Failed(
        "the accounts are of another run: pass " + std::to_string(Row.Pass) +
        " took " + std::to_string(Found->second.Ticks) + " ticks there, " +
        std::to_string(*Row.Ticks) + " in the stream");
  if (Found != Accounts.end())
    WithAccount.Account = Found->second.Account;
  for (RunOutput *Output : Outputs)
    if (Status Passed = Output->Pass(WithAccount); !Passed.IsOk())
      return Passed;
  return Status::Ok();
}

Status AccountsFromSave::Flush() {
  Status First = Status::Ok();
  for (RunOutput *Output : Outputs)
    if (Status Flushed = Output->Flush(); !Flushed.IsOk() && First.IsOk())
      First = Flushed;
  return First;
}

Status AccountsFromSave::End(const RunEnd &End) {
  // Every output gets its end, whatever one before it did.
  Status First = Status::Ok();
  for (RunOutput *Output : Outputs)
    if (Status Ended = Output->End(End); !Ended.IsOk() && First.IsOk())
      First = Ended;
  return First;
}

} // namespace vexmor::log
