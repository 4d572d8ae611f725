//===- log/output/run_summary.cpp - The run in a few lines ----------------===//

#include "log/output/run_summary.h"

#include "log/system/log_system.h"
#include "log/text/fixed_text.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace vexmor::log {
namespace {

/// A number of the summary, or what stands for one past a double's range.
std::string Shown(double Value, int Decimals) {
  const std::string Text = FixedText(Value, Decimals);
  return Text.empty() ? "(too large to represent)" : Text;
}

std::string FigureText(double Value) { return FloatToGeneralText(Value, '.'); }

/// A count of things: "1 pass", "2 passes".
std::string CountText(std::uint64_t Count, const char *One, const char *Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

std::string PassesText(std::uint64_t Count) {
  return CountText(Count, "pass", "passes");
}

std::string MigrationsText(std::uint64_t Count) {
  return CountText(Count, "migration", "migrations");
}

/// Seconds as the summary shows them: "0.800 s".
std::string SecondsText(double Seconds) { return Shown(Seconds, 3) + " s"; }

/// The summary's layout: a label in the first LabelColumns columns, its
/// text after it, wrapped into lines of at most SummaryColumns.
constexpr std::size_t LabelColumns = 16;
constexpr std::size_t SummaryColumns = 80;

/// Text in lines of at most Room columns: broken at blanks, and a word
/// longer than a line (a path, escaped input) broken where the line ends.
std::vector<std::string> Wrapped(std::string_view Text, std::size_t Room) {
  std::vector<std::string> Lines(1);
  while (!Text.empty()) {
    const std::size_t Blank = std::min(Text.find(' '), Text.size());
    const std::string_view Word = Text.substr(0, Blank);
    std::string &Line = Lines.back();
    if (!Line.empty() && Line.size() + 1 + Word.size() > Room)
      Lines.emplace_back();
    std::string &Into = Lines.back();
    if (!Into.empty())
      Into += ' ';
    const std::size_t Fits = std::min(Word.size(), Room - Into.size());
    Into.append(Word.substr(0, Fits));
    Text.remove_prefix(Fits);
    if (Fits < Word.size()) {
      Lines.emplace_back();
      continue;
    }
    Text.remove_prefix(Text.empty() ? 0 : 1);
  }
  return Lines;
}

/// Label's field: each of Parts on lines of its own, wrapped, all after
/// the label's column.
std::string Field(std::string_view Label,
                  const std::vector<std::string> &Parts) {
  std::string Out;
  for (const std::string &Part : Parts)
    for (const std::string &Line :
         Wrapped(Part, SummaryColumns - LabelColumns)) {
      const std::string_view Start = Out.empty() ? Label : "";
      Out.append(Start).append(LabelColumns - Start.size(), ' ');
      Out.append(Line).append("\n");
    }
  return Out;
}

std::string Field(std::string_view Label, const std::string &Text) {
  return Field(Label, std::vector{Text});
}

/// The parts off a CPU that the system tells, one a line, as both fields
/// on the accounts show them.
void AddOffCpu(std::vector<std::string> &Parts, const PartsTold &Told,
               double Waiting, double Stolen, double Elsewhere) {
  if (Told.Waiting)
    Parts.push_back(SecondsText(Waiting) + " " +
                    LostCauseName(LostCause::Waiting, Told));
  if (Told.Stolen)
    Parts.push_back(SecondsText(Stolen) + " " +
                    LostCauseName(LostCause::Stolen, Told));
  Parts.push_back(SecondsText(Elsewhere) + " " +
                  LostCauseName(LostCause::Elsewhere, Told));
}

std::string SwitchesText(const AccountTotals &Accounted) {
  std::string Text = CountText(Accounted.Switches(), "switch", "switches");
  if (Accounted.Told.Forced)
    Text += " (" + std::to_string(Accounted.Involuntary) + " forced)";
  return Text;
}

/// The passes the accounts' fields leave out, for want of an account, and
/// why: Why is the accounts' reason.
std::string WithoutAccount(const std::optional<TimeAccounted> &Accounted,
                           std::uint64_t Passes, const std::string &Why) {
  if (!Accounted)
    return Why.empty() || Passes == 0
               ? ""
               : "the time accounted and lost, no pass having an account (" +
                     Why + ")";
  if (Accounted->Without == 0)
    return "";
  std::vector<std::string> Reasons;
  if (const std::uint64_t First = Accounted->FirstWithout)
    Reasons.push_back(First == 1 ? "the first: no reading before it"
                                 : "the first " + std::to_string(First) +
                                       ": no reading before them");
  // Timed passes after the last account: their lines came in a block with
  // a later pass's, or the readings failed, which says why.
  if (const std::uint64_t Last = Accounted->LastWithout; Last && Why.empty())
    Reasons.push_back(Last == 1 ? "the last: no reading ends with it"
                                : "the last " + std::to_string(Last) +
                                      ": no reading ends with them");
  if (!Why.empty())
    Reasons.push_back(Why);
  std::string Joined;
  for (const std::string &Reason : Reasons)
    Joined += (Joined.empty() ? "" : "; ") + Reason;
  return PassesText(Accounted->Without) +
         " from the time accounted and lost, with no account" +
         (Joined.empty() ? "" : " (" + Joined + ")");
}

std::vector<std::string> LeftOut(const RunEnd &End, const RunSummary &Summary) {
  std::vector<std::string> Out;
  if (End.CutShortBytes > 0)
    Out.push_back("the last line, cut short (" +
                  std::to_string(End.CutShortBytes) + " bytes)");
  if (const std::uint64_t Uncounted = End.Record->Uncounted())
    Out.push_back(std::to_string(Uncounted) +
                  " passes from the time, their figure 0 or NAN giving no "
                  "count");
  if (const std::uint64_t Unmeasured = End.Record->LeftOut())
    Out.push_back(PassesText(Unmeasured) +
                  " of no positive finite figure from the passes measured "
                  "(--textfile)");
  if (std::string Without =
          WithoutAccount(Summary.Accounted, Summary.Passes, End.WhyNoAccount);
      !Without.empty())
    Out.push_back(std::move(Without));
  if (Out.empty())
    Out.emplace_back("nothing");
  return Out;
}

/// The processor's own counts beside the estimate.
std::vector<std::string> MeasuredText(const TimeAccounted &Accounted) {
  if (!(Accounted.Cycles > 0 && Accounted.CountedOnCpu > 0))
    return {"none, no cycle counted (" + PassesText(Accounted.CountedPasses) +
            ")"};
  return {Shown(Accounted.Cycles / Accounted.CountedOnCpu / 1e9, 3) +
              " GHz, the counted cycles over the time on a CPU (" +
              PassesText(Accounted.CountedPasses) + ")",
          Shown(Accounted.Instructions / Accounted.Cycles, 3) +
              " instructions retired per core cycle"};
}

std::vector<std::string> AccountedText(const TimeAccounted &Accounted) {
  std::vector<std::string> Parts = {SecondsText(Accounted.Seconds()) + " in " +
                                        PassesText(Accounted.Passes),
                                    SecondsText(Accounted.OnCpu) + " on a CPU"};
  const PartsTold &Told = Accounted.Told;
  AddOffCpu(Parts, Told, Accounted.Waiting, Accounted.Stolen, Accounted.Other);
  if (Told.Switches)
    Parts.push_back(SwitchesText(Accounted));
  if (Told.Migrations)
    Parts.push_back(MigrationsText(Accounted.Migrations));
  return Parts;
}

std::vector<std::string> LostText(const LostTotal &Lost,
                                  const PartsTold &Told) {
  const LostSplit &Split = Lost.Split;
  std::vector<std::string> Parts = {SecondsText(Split.Total()) + " in " +
                                    PassesText(Lost.Passes) +
                                    " below the median figure"};
  AddOffCpu(Parts, Told, Split[LostCause::Waiting], Split[LostCause::Stolen],
            Split[LostCause::Elsewhere]);
  if (Split[LostCause::Slower] > 0)
    Parts.push_back(SecondsText(Split[LostCause::Slower]) + " " +
                    LostCauseName(LostCause::Slower, Told));
  if (Told.Migrations)
    Parts.push_back(MigrationsText(Lost.Migrations) + " in them");
  return Parts;
}

/// The fields on the passes' accounts.
std::string AccountsText(const TimeAccounted &Accounted) {
  std::string Text;
  if (Accounted.CountedPasses > 0)
    Text += Field("Measured clock:", MeasuredText(Accounted));
  Text += Field("Time accounted:", AccountedText(Accounted));
  if (Accounted.Lost)
    Text += Field("Time lost:", LostText(*Accounted.Lost, Accounted.Told));
  return Text;
}

} // namespace

namespace {

using FigureAt = std::deque<double>::iterator;

/// Where the nearest-rank percentile Percent of Count figures stands once
/// they are sorted: the smallest figure with at least Percent of them at
/// or below it.
std::ptrdiff_t RankIndex(std::size_t Count, int Percent) {
  const auto Rank = static_cast<std::size_t>(
      std::ceil(Percent * static_cast<double>(Count) / 100.0));
  return static_cast<std::ptrdiff_t>(std::max<std::size_t>(Rank, 1) - 1);
}

/// The figure that stands At once [First, Last) is sorted.
double FigureAtRank(const FigureAt &First, const FigureAt &At,
                    const FigureAt &Last) {
  std::nth_element(First, At, Last);
  return *At;
}

} // namespace

double NearestRank(std::deque<double> &Figures, int Percent) {
  const FigureAt At = Figures.begin() + RankIndex(Figures.size(), Percent);
  return FigureAtRank(Figures.begin(), At, Figures.end());
}

FigureSpread SpreadOf(std::deque<double> &Figures) {
  const std::size_t Count = Figures.size();
  const FigureAt First = Figures.begin(), Last = Figures.end();
  const FigureAt Median = First + RankIndex(Count, 50);
  FigureSpread Out;
  Out.Median = FigureAtRank(First, Median, Last);
  // Below the median now stand only figures at or below it, above it only
  // figures at or above it.
  const FigureAt P5 = First + RankIndex(Count, 5);
  Out.P5 = FigureAtRank(First, P5, Median + 1);
  Out.Min = *std::min_element(First, P5 + 1);
  const FigureAt P95 = First + RankIndex(Count, 95);
  Out.P95 = FigureAtRank(Median, P95, Last);
  Out.Max = *std::max_element(P95, Last);
  return Out;
}

void SummaryOutput::Account(const PassRow &Row) {
  ++Rows;
  Losses.Add(Row); // it holds the passes a later account may cover
  if (!Row.Account) {
    TimedSinceCovered += Row.Ticks ? 1U : 0U;
    return;
  }
  Accounts.Add(*Row.Account);
  if (FirstCovered == 0)
    FirstCovered = Row.Pass + 1 - std::min(Row.Account->Passes, Row.Pass);
  TimedSinceCovered = 0;
}

Status SummaryOutput::Pass(const PassRow &Row) {
  if (std::isfinite(Row.Current.Value))
    Finite.push_back(Row.Current.Value);
  SpreadFound = false;
  LastAverage = Row.Average;
  Account(Row);
  return Status::Ok();
}

const std::optional<FigureSpread> &SummaryOutput::Spread() {
  if (!SpreadFound && !Finite.empty())
    Found = SpreadOf(Finite);
  SpreadFound = true;
  return Found;
}

std::optional<double> SummaryOutput::MedianFigure() {
  if (!Spread())
    return std::nullopt;
  return Spread()->Median;
}

RunSummary SummaryOutput::Summarise(const RunEnd &End) {
  RunSummary Out;
  Out.Passes = End.Record->Passes();
  Out.CounterMhz = End.CounterMhz;
  Out.Seconds = SecondsOfRun(End.Record->TotalTicks(), End.CounterMhz);
  if (LastAverage)
    Out.LastAverage = LastAverage->Text();
  if (Accounts.Passes > 0) {
    Out.Accounted = Accounts;
    Out.Accounted->Without = Rows - std::min(Rows, Accounts.Passes);
    Out.Accounted->FirstWithout = FirstCovered - 1;
    Out.Accounted->LastWithout = TimedSinceCovered;
  }
  Out.Spread = Spread();
  if (!Out.Spread)
    return Out;
  const double Median = Out.Spread->Median;
  Out.MedianCoreMhz = End.Record->CoreMhz(Median, End.CounterMhz);
  if (Out.Accounted)
    Out.Accounted->Lost = Losses.Below(Median);
  return Out;
}

std::string SummaryText(const RunSummary &Summary, const RunEnd &End) {
  std::string Text =
      Field("Passes:", std::to_string(Summary.Passes)) +
      Field("Duration:",
            Shown(Summary.Seconds, 3) + " s (the sum of the passes' ticks)");
  if (Summary.CounterMhz > 0) // no rate was known: none is shown
    Text += Field("Counter rate:",
                  Shown(Summary.CounterMhz, 3) + " MHz, " + End.RateSource);
  if (const auto &Spread = Summary.Spread) {
    Text += Field("Current figure:", {"min     " + FigureText(Spread->Min),
                                      "p5      " + FigureText(Spread->P5),
                                      "median  " + FigureText(Spread->Median),
                                      "p95     " + FigureText(Spread->P95),
                                      "max     " + FigureText(Spread->Max)});
    Text += Field("Last average:", Summary.LastAverage);
    Text += Field("Core clock:",
                  Shown(Summary.MedianCoreMhz / 1000, 3) +
                      " GHz, the median estimate, if " +
                      ShortestText(End.Record->InstructionsPerCycle()) +
                      " instructions retire per core cycle (--per-cycle)");
  }
  if (Summary.Accounted)
    Text += AccountsText(*Summary.Accounted);
  if (!End.AccountSources.empty())
    Text += Field("Accounts from:", End.AccountSources);
  Text += Field("Run ended:", End.Ended);
  Text += Field("Left out:", LeftOut(End, Summary));
  // A command to paste: one line, whatever its length.
  if (const std::string_view Label = "Read again:"; !End.ReadAgain.empty())
    Text.append(Label)
        .append(LabelColumns - Label.size(), ' ')
        .append(End.ReadAgain + "\n");
  return Text;
}

Status SummaryOutput::End(const RunEnd &End) {
  const std::string Text = SummaryText(Summarise(End), End);
  return WriteText(To, Text,
                   To == 1 ? "cannot write the summary to standard output"
                           : "cannot write the summary to standard error");
}

} // namespace vexmor::log
