//===- log/record/lost_time.cpp - The time lost below the median pass -----===//

#include "log/record/lost_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void PassesTime::Add(const PassAccount &Account, double Figure) {
  if (!std::isfinite(Figure))
    return;
  const double Time = Account.Seconds();
  Add(PassesTime{Time, Time * std::max(Figure, 0.0), OffCpuOf(Account)});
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
  if (!Row.Account || std::isnan(Row.Current.Value))
    return;
  const PassAccount &Account = *Row.Account;
  const OffCpu Off = OffCpuOf(Account);
  constexpr std::uint64_t Most = std::numeric_limits<std::uint32_t>::max();
  Kept.push_back(
      {Narrow(Row.Current.Value), Narrow(Account.Seconds()),
       Narrow(Off.Waiting), Narrow(Off.Stolen), Narrow(Off.Elsewhere),
       static_cast<std::uint32_t>(std::min(Account.Migrations, Most))});
}

LostTotal PassLosses::Below(double Median) const {
  // The median as its pass was kept, so that the pass at the median (and
  // every pass of its figure) loses nothing.
  const double Kept32 = Narrow(Median);
  LostTotal Out;
  for (const Compact &Pass : Kept) {
    const double Lost = LostBelow(Pass.Seconds, Pass.Figure, Kept32);
    if (!(Lost > 0))
      continue;
    ++Out.Passes;
    Out.Migrations += Pass.Migrations;
    Out.Split += SplitLost({Pass.Waiting, Pass.Stolen, Pass.Elsewhere}, Lost);
  }
  return Out;
}

} // namespace vexmor::log
