//===- log/record/lost_time.cpp - The time lost below the median pass -----===//

#include "log/record/lost_time.h"

#include "log/record/counter_rate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vexmor::log {
namespace {

/// Value as a float, past a float's range as infinity.
float Narrow(double Value) {
  constexpr float Infinity = std::numeric_limits<float>::infinity();
  if (std::fabs(Value) > std::numeric_limits<float>::max())
    return Value > 0 ? Infinity : -Infinity;
  return static_cast<float>(Value);
}

/// Less of a stretch's time than this share is lost only to rounding.
constexpr double RoundingOff = 1e-9;

} // namespace

double LostSplit::Total() const {
  double Sum = 0;
  for (const double Part : Seconds)
    Sum += Part;
  return Sum;
}

std::optional<LostCause> LostSplit::Largest() const {
  const auto Most = std::max_element(Seconds.begin(), Seconds.end());
  if (!(*Most > 0))
    return std::nullopt;
  return static_cast<LostCause>(Most - Seconds.begin());
}

LostSplit &LostSplit::operator+=(const LostSplit &Other) {
  for (std::size_t I = 0; I < LostCauseCount; ++I)
    Seconds[I] += Other.Seconds[I];
  return *this;
}

OffCpu OffCpuOf(const PassAccount &Account) {
  return {std::max(Account.Waiting, 0.0), std::max(Account.Stolen, 0.0),
          std::max(Account.Other, 0.0)};
}

LostSplit SplitLost(const OffCpu &Off, double Lost) {
  LostSplit Out;
  if (!(Lost > 0))
    return Out;
  const double Held = Off.Waiting + Off.Stolen + Off.Elsewhere;
  // Enough off a CPU: each part its share; too little: each part whole.
  const double Share = Held >= Lost ? Lost / Held : 1;
  Out[LostCause::Waiting] = Off.Waiting * Share;
  Out[LostCause::Stolen] = Off.Stolen * Share;
  Out[LostCause::Elsewhere] = Off.Elsewhere * Share;
  if (Held < Lost)
    Out[LostCause::Slower] = Lost - Held;
  return Out;
}

double LostBelow(double Seconds, double Figure, double Median) {
  if (!(Median > 0) || !(Figure < Median))
    return 0;
  return Seconds * (1 - std::max(Figure, 0.0) / Median);
}

AccountCover::Taken AccountCover::Add(const PassRow &Row, double StartTicks) {
  if (std::exchange(Spent, false) || Held.size() == MostHeld) {
    // Rows are held once some had an account; a run whose first MostHeld
    // had none has none (a pipeline), and costs nothing more.
    Holding = Seen || Held.size() < MostHeld;
    Held.clear();
  }
  if (!Holding && !Row.Account)
    return {};
  Seen = Seen || Row.Account;
  Held.push_back({StartTicks, static_cast<double>(Row.EndTicks),
                  SecondsOfTicks(static_cast<double>(Row.Ticks.value_or(0)),
                                 Row.CounterMhz),
                  Row.Current.Value});
  if (!Row.Account)
    return {};
  Spent = true;
  const std::span<const CoveredPass> All(Held);
  if (Row.Account->Passes > All.size())
    return {All, {}};
  const auto Covers = static_cast<std::size_t>(Row.Account->Passes);
  return {All.first(All.size() - Covers), All.last(Covers)};
}

namespace {

/// The figure of passes taken together: their figures weighed by their
/// time; a pass's own figure, for one.
double FigureOf(std::span<const CoveredPass> Passes) {
  if (Passes.size() == 1)
    return std::max(Passes.front().Figure, 0.0);
  double Seconds = 0, FigureSeconds = 0;
  for (const CoveredPass &Pass : Passes) {
    Seconds += Pass.Seconds;
    FigureSeconds += Pass.Seconds * std::max(Pass.Figure, 0.0);
  }
  return Seconds > 0 ? FigureSeconds / Seconds : 0;
}

bool AllFinite(std::span<const CoveredPass> Passes) {
  return std::all_of(Passes.begin(), Passes.end(), [](const auto &Pass) {
    return std::isfinite(Pass.Figure);
  });
}

} // namespace

void PassesTime::Add(std::span<const CoveredPass> Passes,
                     const PassAccount &Account) {
  if (Passes.empty() || !AllFinite(Passes))
    return;
  const double Time = Account.Seconds();
  Add(PassesTime{Time, Time * FigureOf(Passes), OffCpuOf(Account)});
}

void PassesTime::Add(const PassesTime &Other) {
  Seconds += Other.Seconds;
  FigureSeconds += Other.FigureSeconds;
  Off.Waiting += Other.Off.Waiting;
  Off.Stolen += Other.Off.Stolen;
  Off.Elsewhere += Other.Off.Elsewhere;
}

LostSplit PassesTime::Lost(double Median) const {
  if (!(Median > 0))
    return {};
  // A pass at the median loses nothing, but its seconds x figure / median
  // may come back a rounding off its seconds.
  const double Lost = Seconds - FigureSeconds / Median;
  return Lost > Seconds * RoundingOff ? SplitLost(Off, Lost) : LostSplit{};
}

void PassLosses::Add(const PassRow &Row) {
  const std::span<const CoveredPass> Passes =
      Cover.Add(Row, static_cast<double>(Row.EndTicks)).Covered;
  if (Passes.empty() ||
      std::any_of(Passes.begin(), Passes.end(),
                  [](const auto &Pass) { return std::isnan(Pass.Figure); }))
    return;
  const PassAccount &Account = *Row.Account;
  // Each pass's share of the account's time: its own time, for one.
  double Seconds = 0;
  for (const CoveredPass &Pass : Passes)
    Seconds += Pass.Seconds;
  const double Scale =
      Passes.size() == 1 || !(Seconds > 0) ? 0 : Account.Seconds() / Seconds;
  for (const CoveredPass &Pass : Passes)
    Kept.push_back(
        {Narrow(Pass.Figure),
         Narrow(Scale > 0 ? Pass.Seconds * Scale : Account.Seconds()), 0, 0, 0,
         0, 0});
  constexpr std::uint64_t Most = std::numeric_limits<std::uint16_t>::max();
  const OffCpu Off = OffCpuOf(Account);
  Compact &Last = Kept.back();
  Last.Waiting = Narrow(Off.Waiting);
  Last.Stolen = Narrow(Off.Stolen);
  Last.Elsewhere = Narrow(Off.Elsewhere);
  Last.Migrations =
      static_cast<std::uint16_t>(std::min(Account.Migrations, Most));
  Last.Covers =
      static_cast<std::uint16_t>(std::min<std::size_t>(Passes.size(), Most));
}

LostTotal PassLosses::Below(double Median) const {
  // The median as its pass was kept, so that the pass at the median (and
  // every pass of its figure) loses nothing.
  const double Kept32 = Narrow(Median);
  LostTotal Out;
  double Lost = 0;
  std::uint64_t Passes = 0;
  for (const Compact &Pass : Kept) {
    const double PassLost = LostBelow(Pass.Seconds, Pass.Figure, Kept32);
    if (PassLost > 0) {
      Lost += PassLost;
      ++Passes;
    }
    if (Pass.Covers == 0)
      continue; // its account's parts come with the last pass it covers
    if (Lost > 0) {
      Out.Passes += Passes;
      Out.Migrations += Pass.Migrations;
      Out.Split += SplitLost({Pass.Waiting, Pass.Stolen, Pass.Elsewhere}, Lost);
    }
    Lost = 0;
    Passes = 0;
  }
  return Out;
}

} // namespace vexmor::log
