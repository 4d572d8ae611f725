//===- log/output/live_line.cpp - The run as it goes, on a terminal -------===//

#include "log/output/live_line.h"

#include "log/system/log_system.h"
#include "log/text/fixed_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vexmor::log {
namespace {

std::size_t KnownOr80(std::size_t Columns) {
  return Columns == 0 ? UnknownColumns : Columns;
}

/// Where a line Width wide was drawn, now that the terminal has Columns:
/// a terminal that reflows its lines (tmux, VTE, kitty) wrapped it into
/// rows above the cursor, which go too.
std::string ErasedAfterResize(std::size_t Width, std::size_t Columns) {
  std::string Out = "\r";
  if (Width > Columns)
    Out += "\x1b[" + std::to_string((Width - 1) / Columns) + "A";
  return Out + "\x1b[J";
}

Status Written(int To, const std::string &Text) {
  return WriteText(To, Text, "cannot write the live line");
}

bool NamesUtf8(const char *Locale) {
  std::string Name;
  for (const char *C = Locale; *C != '\0'; ++C)
    if (*C != '-')
      Name += static_cast<char>(std::tolower(static_cast<unsigned char>(*C)));
  const std::size_t Dot = Name.find('.');
  return Dot != std::string::npos && Name.compare(Dot + 1, 4, "utf8") == 0 &&
         (Name.size() == Dot + 5 || Name[Dot + 5] == '@');
}

/// The rank at which the line's fields are dropped, the lowest first.
enum Rank { PerCycleRank, CoreRank, AverageRank, SparkRank, TimeRank, Kept };

} // namespace

Glyphs GlyphsOfLocale(const char *LcAll, const char *LcCtype,
                      const char *Lang) {
  for (const char *Locale : {LcAll, LcCtype, Lang})
    if (Locale && *Locale != '\0')
      return NamesUtf8(Locale) ? Glyphs::Blocks : Glyphs::Ascii;
  return Glyphs::Ascii;
}

std::size_t DisplayColumns(std::string_view Text) {
  return static_cast<std::size_t>(
      std::count_if(Text.begin(), Text.end(), [](char C) {
        return (static_cast<unsigned char>(C) & 0xC0) != 0x80;
      }));
}

void Sparkline::Add(const PassRow &Row) {
  if (!Row.Counts())
    return; // 0, a negative figure, INF and NAN have no height
  const double PassSecond = std::floor(Row.Seconds);
  if (Held == 0 || PassSecond != Second) {
    Newest = (Newest + 1) % SparkColumns;
    Ring[Newest] = {};
    Held = std::min(Held + 1, SparkColumns);
    Second = PassSecond;
  }
  Column &Last = Ring[Newest];
  ++Last.Figures;
  // A running mean: a sum of figures near the largest double would not be.
  Last.Mean +=
      (Row.Current.Value - Last.Mean) / static_cast<double>(Last.Figures);
}

std::string Sparkline::Text(std::size_t Columns, Glyphs Kind) const {
  const std::size_t Count = std::min(Columns, Held);
  const auto MeanAt = [&](std::size_t I) {
    return Ring[(Newest + SparkColumns + 1 - Count + I) % SparkColumns].Mean;
  };
  double Least = 0, Greatest = 0;
  for (std::size_t I = 0; I < Count; ++I) {
    Least = I == 0 ? MeanAt(I) : std::min(Least, MeanAt(I));
    Greatest = I == 0 ? MeanAt(I) : std::max(Greatest, MeanAt(I));
  }
  std::string Out;
  for (std::size_t I = 0; I < Count; ++I) {
    // A flat stretch is drawn halfway up.
    const long Level =
        Greatest > Least
            ? std::lround((MeanAt(I) - Least) / (Greatest - Least) * 7)
            : 3;
    if (Kind == Glyphs::Blocks)
      Out += {'\xE2', '\x96', static_cast<char>(0x81 + Level)};
    else
      Out += ".:-=+*#@"[Level];
  }
  return Out;
}

std::string LiveText(const PassRow &Row, double PerCycle,
                     const Sparkline &Recent, std::size_t Columns,
                     Glyphs Kind) {
  // The figures are vexmor's, checked: digits, a sign, E, INF or NAN.
  const struct {
    std::string Text;
    Rank DroppedAt;
  } Fields[] = {
      {"pass " + std::to_string(Row.Pass), Kept},
      {"  " + FixedText(Row.Seconds, 1) + " s", TimeRank},
      {"  current " + std::string(Row.Current.Text()), Kept},
      {"  average " + std::string(Row.Average.Text()), AverageRank},
      {"  core ~" + FixedText(Row.CoreMhz / 1000, 2) + " GHz", CoreRank},
      {" if " + ShortestText(PerCycle) + " instructions/cycle", PerCycleRank},
  };
  const std::size_t Room = Columns > 0 ? Columns - 1 : 0;
  std::string Line;
  for (int Dropped = PerCycleRank; Dropped <= Kept; ++Dropped) {
    Line.clear();
    for (const auto &Field : Fields)
      if (Field.DroppedAt >= Dropped)
        Line += Field.Text; // all ASCII: a byte a column
    const bool Spark = Dropped <= SparkRank && Recent.Size() > 0;
    const std::size_t SparkNeeds =
        Spark ? 2 + std::min(Recent.Size(), MinSparkColumns) : 0;
    if (Line.size() + SparkNeeds > Room)
      continue;
    if (Spark)
      Line += "  " + Recent.Text(Room - Line.size() - 2, Kind);
    return Line;
  }
  Line.resize(std::min(Line.size(), Room)); // the pass and figure, cut short
  return Line;
}

LiveLine::LiveLine(int Descriptor, double InstructionsPerCycle, Glyphs Shape)
    : To(Descriptor), PerCycle(InstructionsPerCycle), Kind(Shape),
      Columns(UnknownColumns), Redraws(MinRedrawNanoseconds) {
  Columns = KnownOr80(FollowTerminalWidth(To));
}

Status LiveLine::Pass(const PassRow &Row) {
  Latest = Row;
  Recent.Add(Row);
  Drawn = false;
  return Status::Ok();
}

Status LiveLine::Draw() {
  std::string Out = "\r";
  if (const std::optional<std::size_t> Width = TerminalWidthChange(To)) {
    Columns = KnownOr80(*Width);
    Out = ErasedAfterResize(DrawnColumns, Columns);
    Drawn = false;
  }
  if (!Latest || Drawn)
    return Status::Ok();
  Drawn = true;
  const std::string Body = LiveText(*Latest, PerCycle, Recent, Columns, Kind);
  DrawnColumns = DisplayColumns(Body);
  return Written(To, Out + Body + "\x1b[K");
}

Status LiveLine::Flush() { return Redraws.Due() ? Draw() : Status::Ok(); }

Status LiveLine::End(const RunEnd &) {
  Status Last = Draw();
  if (!Last.IsOk() || !Latest)
    return Last;
  return Written(To, "\n");
}

} // namespace vexmor::log
