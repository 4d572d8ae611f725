//===- log/output/run_summary.cpp - The run in a few lines ----------------===//

#include "log/output/run_summary.h"

#include "log/system/log_system.h"
#include "log/text/fixed_text.h"

#include <algorithm>
#include <cctype>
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

/// What stands between a number and its unit: a blank where the summary
/// is written, but no place to break a line. Input's bytes reach the
/// summary escaped, so it is never one of them.
constexpr char Glue = '\x1f';

/// A count of things: "1 pass", "2 passes".
std::string CountText(std::uint64_t Count, const char *One, const char *Many) {
  return std::to_string(Count) + Glue + (Count == 1 ? One : Many);
}

std::string PassesText(std::uint64_t Count) {
  return CountText(Count, "pass", "passes");
}

std::string MigrationsText(std::uint64_t Count) {
  return CountText(Count, "migration", "migrations");
}

/// Seconds as the summary shows them: "0.800 s".
std::string SecondsText(double Seconds) {
  return Shown(Seconds, 3) + Glue + "s";
}

/// The summary's layout at a width: a label in the first LabelColumns
/// columns and its text after it; below WideColumns, each label on a line
/// of its own and its text under it, indented by Indent.
constexpr std::size_t LabelColumns = 16;
constexpr std::size_t WideColumns = 60;
constexpr std::size_t Indent = 2;
/// The narrowest width laid out: a narrower terminal wraps what is wider.
constexpr std::size_t NarrowestColumns = 20;

std::size_t ColumnsOf(std::size_t Columns) {
  if (Columns == 0 || Columns > SummaryColumns)
    return SummaryColumns;
  return std::max(Columns, NarrowestColumns);
}

/// Text in lines of at most Room columns, broken at blanks only: a word
/// longer than a line (a path, escaped input) stands alone on one, whole,
/// so that it can be copied. Blanks in a row (the spread's columns) stay.
std::vector<std::string> Wrapped(std::string_view Text, std::size_t Room) {
  std::vector<std::string> Lines(1);
  for (;;) {
    const std::size_t Blank = std::min(Text.find(' '), Text.size());
    const std::string_view Word = Text.substr(0, Blank);
    if (!Lines.back().empty() && Lines.back().size() + 1 + Word.size() > Room)
      Lines.emplace_back();
    std::string &Into = Lines.back();
    if (!Into.empty())
      Into += ' ';
    Into.append(Word);
    if (Blank == Text.size())
      return Lines;
    Text.remove_prefix(Blank + 1);
  }
}

/// Text with the blank between a number and its unit glued, texts from
/// elsewhere too (the rate's source, how the run ended): "over 3.0 s".
std::string UnitsGlued(std::string Text) {
  static constexpr std::string_view Units[] = {"s",     "MHz",  "GHz",
                                               "bytes", "pass", "passes"};
  for (std::size_t At = Text.find(' '); At != std::string::npos;
       At = Text.find(' ', At + 1)) {
    if (At == 0 || !std::isdigit(static_cast<unsigned char>(Text[At - 1])))
      continue;
    const std::size_t End = Text.find_first_of(" ,;:)", At + 1);
    const std::string_view Word =
        std::string_view(Text).substr(At + 1, End - std::min(End, At + 1));
    if (std::find(std::begin(Units), std::end(Units), Word) != std::end(Units))
      Text[At] = Glue;
  }
  return Text;
}

/// Label's field in Columns: each of Parts on lines of its own, wrapped.
std::string Field(std::string_view Label, const std::vector<std::string> &Parts,
                  std::size_t Columns) {
  const bool Wide = Columns >= WideColumns;
  const std::size_t Margin = Wide ? LabelColumns : Indent;
  std::string Out = Wide ? "" : std::string(Label) + "\n";
  for (const std::string &Part : Parts)
    for (const std::string &Line :
         Wrapped(UnitsGlued(Part), Columns - Margin)) {
      const std::string_view Start = Wide && Out.empty() ? Label : "";
      Out.append(Start).append(Margin - Start.size(), ' ');
      Out.append(Line).append("\n");
    }
  std::replace(Out.begin(), Out.end(), Glue, ' ');
  return Out;
}

std::string Field(std::string_view Label, const std::string &Text,
                  std::size_t Columns) {
  return Field(Label, std::vector{Text}, Columns);
}

/// Part as a share of Whole, in whole percent: "58%".
std::string ShareText(double Part, double Whole) {
  const double Percent = Whole > 0 ? 100 * Part / Whole : 0;
  return Shown(std::round(Percent), 0) + "%";
}

/// The accounts' time as the summary adds it up: each pass's rest
/// (elsewhere) held at 0 or above, so that no part is below 0 and the
/// parts add up to it.
double AccountedSeconds(const AccountTotals &Accounted) {
  return Accounted.OnCpu + Accounted.Waiting + Accounted.Stolen +
         Accounted.OtherAboveZero;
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
  return {Shown(Accounted.Cycles / Accounted.CountedOnCpu / 1e9, 3) + Glue +
              "GHz, the counted cycles over the time on a CPU (" +
              PassesText(Accounted.CountedPasses) + ")",
          Shown(Accounted.Instructions / Accounted.Cycles, 3) +
              " instructions retired per core cycle"};
}

std::vector<std::string> AccountedText(const TimeAccounted &Accounted) {
  const double Whole = AccountedSeconds(Accounted);
  std::vector<std::string> Parts = {SecondsText(Whole) + " in " +
                                    PassesText(Accounted.Passes) +
                                    ", each part's share of it:"};
  const auto Part = [&](double Seconds, std::string_view Name) {
    Parts.push_back(SecondsText(Seconds) + " " + std::string(Name) + " (" +
                    ShareText(Seconds, Whole) + ")");
  };
  const PartsTold &Told = Accounted.Told;
  Part(Accounted.OnCpu, "on a CPU");
  if (Told.Waiting)
    Part(Accounted.Waiting, LostCauseName(LostCause::Waiting, Told));
  if (Told.Stolen)
    Part(Accounted.Stolen, LostCauseName(LostCause::Stolen, Told));
  Part(Accounted.OtherAboveZero, LostCauseName(LostCause::Elsewhere, Told));
  // A pass whose readings ran past its ticks has a rest below 0: the
  // readings' rounding, said once, not a time.
  if (const double Past = Accounted.OtherAboveZero - Accounted.Other;
      Past >= 0.0005)
    Parts.back() += "; readings that ran past their passes' ticks, by " +
                    SecondsText(Past) + " in all (their rounding), count as 0";
  if (Told.Switches)
    Parts.push_back(SwitchesText(Accounted));
  if (Told.Migrations)
    Parts.push_back(MigrationsText(Accounted.Migrations));
  return Parts;
}

/// The passes below the median figure, once: what they lost is a part of
/// the time accounted, not another account of it, so it is said as a
/// share of it with its largest cause.
std::string SlowText(const TimeAccounted &Accounted) {
  const LostTotal &Lost = *Accounted.Lost;
  const LostSplit &Split = Lost.Split;
  std::string Text = SecondsText(Split.Total()) + " (" +
                     ShareText(Split.Total(), AccountedSeconds(Accounted)) +
                     " of the time accounted) is what " +
                     PassesText(Lost.Passes) +
                     " below the median figure took beyond its pace";
  if (const std::optional<LostCause> Largest = Split.Largest())
    Text += ", the most of it " +
            std::string(LostCauseName(*Largest, Accounted.Told)) + " (" +
            ShareText(Split[*Largest], Split.Total()) + ")";
  return Text;
}

/// The fields on the passes' accounts.
std::string AccountsText(const TimeAccounted &Accounted, std::size_t Columns) {
  std::string Text =
      Field("Time accounted:", AccountedText(Accounted), Columns);
  if (Accounted.Lost && Accounted.Lost->Passes > 0)
    Text += Field("Below median:", SlowText(Accounted), Columns);
  return Text;
}

/// The core clock: the passes' cycles over their time on a CPU where they
/// have accounts; else the median figure's estimate over all its ticks,
/// time off a CPU too, so no more than a lower bound.
std::string CoreClockText(const RunSummary &Summary, double PerCycle) {
  const std::string Assumed = ", if " + ShortestText(PerCycle) +
                              " instructions retire per core cycle "
                              "(--per-cycle)";
  if (const auto &Accounted = Summary.Accounted;
      Accounted && Accounted->OnCpu > 0)
    return Shown(Accounted->OnCpuMhz(PerCycle) / 1000, 3) + Glue +
           "GHz over the time on a CPU (" + PassesText(Accounted->Passes) +
           ", " + SecondsText(Accounted->OnCpu) + ")" + Assumed;
  return "at least " + Shown(Summary.MedianCoreMhz / 1000, 3) + Glue +
         "GHz, the median figure's estimate" + Assumed +
         ", over the passes' ticks, counting time off a CPU (vexmor-log "
         "--run tells the time on one)";
}

/// Where the run's largest cause points: what a person can do next.
std::string AdviceText(const std::optional<TimeAccounted> &Accounted,
                       const RunEnd &End) {
  if (!Accounted && !End.WhyNoAccount.empty())
    return "none, no pass having an account (see Left out)";
  if (!Accounted)
    return "none without an account of the passes' time: vexmor-log --run "
           "vexmor tells where it went";
  const double Whole = AccountedSeconds(*Accounted);
  const PartsTold &Told = Accounted->Told;
  // The command whole on one line, to be copied.
  std::string Command(PinCommand());
  std::replace(Command.begin(), Command.end(), ' ', Glue);
  // Pinned already, the CPU it had is to be kept free.
  const std::string Pin =
      Accounted->PinnedCpu >= 0
          ? "keep other work off CPU" + std::string(1, Glue) +
                std::to_string(Accounted->PinnedCpu) + ", where it was pinned"
          : "pin it to an idle CPU (" + Command + ") or stop other work";
  const std::string Had = "vexmor had its CPU " +
                          ShareText(Accounted->OnCpu, Whole) + " of the time";
  if (Whole > 0 && Accounted->OnCpu < 0.95 * Whole) {
    const double Off[] = {Accounted->Waiting, Accounted->Stolen,
                          Accounted->OtherAboveZero};
    const auto Largest = static_cast<std::size_t>(
        std::max_element(std::begin(Off), std::end(Off)) - std::begin(Off));
    if (Largest == 1)
      return "the hypervisor took " + ShareText(Off[1], Whole) +
             " of the time: ask for dedicated vCPUs";
    if (Largest == 0 || !Told.Waiting)
      return Had + ": " + Pin;
    return Had + ", and was elsewhere " + ShareText(Off[2], Whole) +
           " (asleep, or its output not read): see that nothing stops it";
  }
  if (Told.Migrations && Accounted->Migrations * 10 > Accounted->Passes)
    return "vexmor moved between CPUs " +
           CountText(Accounted->Migrations, "time", "times") + " in " +
           PassesText(Accounted->Passes) + ": " + Pin;
  if (const auto &Lost = Accounted->Lost;
      Lost && Lost->Split.Largest() == LostCause::Slower &&
      Lost->Split.Total() >= 0.05 * Whole)
    return "the slow passes lost the most on a CPU running slower (a lower "
           "clock, or work on the same core): " +
           Pin;
  return "none: " + Had;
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

std::string SummaryText(const RunSummary &Summary, const RunEnd &End,
                        std::size_t Columns) {
  const std::size_t Width = ColumnsOf(Columns);
  const auto Put = [&](std::string_view Label, const auto &Text) {
    return Field(Label, Text, Width);
  };
  std::string Text = Put("Passes:", std::to_string(Summary.Passes)) +
                     Put("Duration:", Shown(Summary.Seconds, 3) + Glue +
                                          "s (the sum of the passes' ticks)");
  if (Summary.CounterMhz > 0) // no rate was known: none is shown
    Text += Put("Counter rate:",
                Shown(Summary.CounterMhz, 3) + Glue + "MHz, " + End.RateSource);
  const auto &Accounted = Summary.Accounted;
  if (const auto &Spread = Summary.Spread) {
    Text += Put("Current figure:",
                std::vector<std::string>{
                    "instructions per counter tick, as the average",
                    "min     " + FigureText(Spread->Min),
                    "p5      " + FigureText(Spread->P5),
                    "median  " + FigureText(Spread->Median),
                    "p95     " + FigureText(Spread->P95),
                    "max     " + FigureText(Spread->Max)});
    Text += Put("Last average:", Summary.LastAverage);
  }
  // Cycles counted first, where the processor counted them.
  if (Accounted && Accounted->CountedPasses > 0)
    Text += Put("Measured clock:", MeasuredText(*Accounted));
  if (Summary.Spread || (Accounted && Accounted->OnCpu > 0))
    Text += Put("Core clock:",
                CoreClockText(Summary, End.Record->InstructionsPerCycle()));
  if (Accounted)
    Text += AccountsText(*Accounted, Width);
  if (!End.AccountSources.empty())
    Text += Put("Accounts from:", End.AccountSources);
  Text += Put("Run ended:", End.Ended);
  Text += Put("Left out:", LeftOut(End, Summary));
  if (Summary.Passes > 0)
    Text += Put("Advice:", AdviceText(Accounted, End));
  if (!End.Written.empty())
    Text += Put("Files:", End.Written);
  // A command to paste: one line, whatever its length.
  if (const std::string_view Label = "Read again:"; !End.ReadAgain.empty())
    Text.append(Label)
        .append(LabelColumns - Label.size(), ' ')
        .append(End.ReadAgain + "\n");
  return Text;
}

Status SummaryOutput::End(const RunEnd &End) {
  const std::string Text = SummaryText(Summarise(End), End, Width);
  return WriteText(To, Text,
                   To == 1 ? "cannot write the summary to standard output"
                           : "cannot write the summary to standard error");
}

} // namespace vexmor::log
