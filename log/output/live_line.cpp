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
/// rows above the cursor, which go too, each erased by itself: tmux takes
/// an erasure to the screen's end from its top as a clear and scrolls the
/// old rows into its history.
std::string ErasedAfterResize(std::size_t Width, std::size_t Columns) {
  const std::size_t Above = Width > Columns ? (Width - 1) / Columns : 0;
  const std::string Up = "\x1b[" + std::to_string(Above) + "A";
  std::string Out = "\r";
  if (Above > 0)
    Out += Up;
  for (std::size_t Row = 0; Row < Above; ++Row)
    Out += "\x1b[2K\x1b[1B";
  Out += "\x1b[2K";
  if (Above > 0)
    Out += Up;
  return Out;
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

std::string RightAligned(const std::string &Text, std::size_t Width) {
  return std::string(Width - std::min(Width, Text.size()), ' ') + Text;
}

/// Text's first Columns display columns.
std::string CutToColumns(std::string Text, std::size_t Columns) {
  std::size_t Seen = 0;
  for (std::size_t I = 0; I < Text.size(); ++I)
    if ((static_cast<unsigned char>(Text[I]) & 0xC0) != 0x80 &&
        Seen++ == Columns) {
      Text.resize(I);
      break;
    }
  return Text;
}

/// The run's time as H:MM:SS.
std::string ClockText(double Seconds) {
  const auto Whole =
      Seconds >= 0 && Seconds < 1e15 ? static_cast<std::uint64_t>(Seconds) : 0;
  const auto TwoDigits = [](std::uint64_t N) {
    return std::string(1, static_cast<char>('0' + N / 10)) +
           static_cast<char>('0' + N % 10);
  };
  return std::to_string(Whole / 3600) + ":" + TwoDigits(Whole / 60 % 60) + ":" +
         TwoDigits(Whole % 60);
}

// The fields' widths, fixed whatever they show (a longer text, as a pass
// past 999999 or a run past ten hours, takes the sparkline's room).
constexpr std::size_t PassDigits = 6;
constexpr std::size_t ClockColumns = 7; // 9:59:59
constexpr std::size_t ShareColumns = 3;
constexpr std::size_t GhzColumns = 4;
constexpr std::string_view SparkScale = "0..";
constexpr std::size_t TopColumns = 4;

std::string PerCycleText(double PerCycle) {
  return " if " + ShortestText(PerCycle) + " instructions/cycle";
}

/// The columns each field takes, in LiveField's order.
std::array<std::size_t, LiveFieldCount> FieldColumns(double PerCycle) {
  std::array<std::size_t, LiveFieldCount> Out{};
  const auto Set = [&](LiveField Field, std::size_t Columns) {
    Out[static_cast<std::size_t>(Field)] = Columns;
  };
  Set(LiveField::Pass, 5 + PassDigits);
  Set(LiveField::Time, 2 + ClockColumns);
  Set(LiveField::Current, 10 + FigureColumns);
  Set(LiveField::Average, 10 + FigureColumns);
  Set(LiveField::OnCpu, 9 + ShareColumns + 1);
  Set(LiveField::Core, 7 + 2 + GhzColumns + 4);
  Set(LiveField::PerCycle, PerCycleText(PerCycle).size());
  Set(LiveField::Spark,
      2 + SparkScale.size() + TopColumns + 1 + MinSparkColumns);
  return Out;
}

bool Has(const std::array<bool, LiveFieldCount> &Shown, LiveField Field) {
  return Shown[static_cast<std::size_t>(Field)];
}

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

std::string FixedWidthText(double Value, std::size_t Width, int Decimals) {
  if (std::isnan(Value))
    return RightAligned("NAN", Width);
  if (std::isinf(Value))
    return RightAligned(Value < 0 ? "-INF" : "INF", Width);
  for (int Places = Decimals; Places >= 0; --Places) {
    std::string Text = FixedText(Value, Places);
    if (Text.size() <= Width)
      return RightAligned(Text, Width);
  }
  // Past what the width holds in whole digits: a mantissa and a power of
  // ten, as 1.2e8.
  const int Power = static_cast<int>(std::floor(std::log10(std::fabs(Value))));
  const double Mantissa = Value / std::pow(10.0, Power);
  std::string Text = FixedText(Mantissa, 1) + "e" + std::to_string(Power);
  if (Text.size() > Width)
    Text = FixedText(Mantissa, 0) + "e" + std::to_string(Power);
  return RightAligned(Text, Width);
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

double Sparkline::MeanAt(std::size_t Count, std::size_t I) const {
  return Ring[(Newest + SparkColumns + 1 - Count + I) % SparkColumns].Mean;
}

double Sparkline::Top(std::size_t Columns) const {
  const std::size_t Count = std::min(Columns, Held);
  double Greatest = 0;
  for (std::size_t I = 0; I < Count; ++I)
    Greatest = std::max(Greatest, MeanAt(Count, I));
  // Rounded up at the precision the label shows, so that no column
  // stands above it; not past it where a mean is a hair above a tenth.
  constexpr double Hair = 1e-9;
  return Greatest < 100 ? std::ceil(Greatest * 10 - Hair) / 10
                        : std::ceil(Greatest - Hair);
}

std::string Sparkline::Text(std::size_t Columns, Glyphs Kind) const {
  const std::size_t Count = std::min(Columns, Held);
  const double Scale = Top(Columns);
  std::string Out;
  for (std::size_t I = 0; I < Count; ++I) {
    const long Level = std::clamp<long>(
        Scale > 0 ? std::lround(MeanAt(Count, I) / Scale * 7) : 0, 0, 7);
    if (Kind == Glyphs::Blocks)
      Out += {'\xE2', '\x96', static_cast<char>(0x81 + Level)};
    else
      Out += ".:-=+*#@"[Level];
  }
  return Out;
}

std::array<bool, LiveFieldCount> LiveFields(std::size_t Columns,
                                            double PerCycle) {
  const std::array<std::size_t, LiveFieldCount> Widths = FieldColumns(PerCycle);
  const std::size_t Room = Columns > LiveMargin ? Columns - LiveMargin : 0;
  std::array<bool, LiveFieldCount> Shown{};
  // The kept fields always; then each other, the most important first,
  // while all so far fit.
  std::size_t Used = 0;
  for (std::size_t Field = LiveFieldCount; Field-- > 0;) {
    const bool Kept = Field >= static_cast<std::size_t>(LiveField::Pass);
    if (!Kept && Used + Widths[Field] > Room)
      break;
    Used += Widths[Field];
    Shown[Field] = true;
  }
  return Shown;
}

std::string LiveText(const PassRow &Row, double PerCycle,
                     const std::optional<LiveAccount> &Account,
                     const Sparkline &Recent, std::size_t Columns,
                     Glyphs Kind) {
  const std::array<bool, LiveFieldCount> Shown = LiveFields(Columns, PerCycle);
  const std::size_t Room = Columns > LiveMargin ? Columns - LiveMargin : 0;
  const auto Figure = [](double Value) {
    return FixedWidthText(Value, FigureColumns, 3);
  };
  // All ASCII but the sparkline's blocks: a byte a column.
  std::string Line =
      "pass " + RightAligned(std::to_string(Row.Pass), PassDigits);
  if (Has(Shown, LiveField::Time))
    Line += "  " + RightAligned(ClockText(Row.Seconds), ClockColumns);
  Line += "  current " + Figure(Row.Current.Value);
  if (Has(Shown, LiveField::Average))
    Line += "  average " + Figure(Row.Average.Value);
  if (Has(Shown, LiveField::OnCpu))
    Line += "  on CPU " +
            (Account ? RightAligned(std::to_string(
                                        std::lround(Account->OnCpuShare * 100)),
                                    ShareColumns)
                     : RightAligned("--", ShareColumns)) +
            "%";
  if (Has(Shown, LiveField::Core)) {
    // The account's clock is over the time on a CPU; the figure's, over
    // all of the pass's time, only a lower bound.
    const bool Measured = Account && Account->OnCpuMhz > 0;
    const double Mhz = Measured ? Account->OnCpuMhz : Row.CoreMhz;
    Line += std::string("  core ") + (Measured ? " ~" : ">=") +
            FixedWidthText(Mhz / 1000, GhzColumns, 2) + " GHz";
  }
  if (Has(Shown, LiveField::PerCycle))
    Line += PerCycleText(PerCycle);
  if (Has(Shown, LiveField::Spark)) {
    const std::size_t Label = 2 + SparkScale.size() + TopColumns + 1;
    const std::size_t Bars =
        std::min(SparkColumns, Room - std::min(Room, Line.size() + Label));
    const double Top = Recent.Top(Bars);
    std::string Scale = Recent.Size() > 0 && Bars > 0
                            ? FixedText(Top, Top < 100 ? 1 : 0)
                            : "--";
    Scale.resize(std::max(Scale.size(), TopColumns), ' ');
    Line +=
        "  " + std::string(SparkScale) + Scale + " " + Recent.Text(Bars, Kind);
  }
  return CutToColumns(std::move(Line), Room); // the pass and figure, cut short
}

LiveLine::LiveLine(int Descriptor, double InstructionsPerCycle,
                   Glyphs LocaleShape)
    : To(Descriptor), PerCycle(InstructionsPerCycle), Kind(LocaleShape),
      Sequences(false), Columns(UnknownColumns), Redraws(MinRedrawNanoseconds) {
  const TerminalAbilities Terminal = AskTerminal(To);
  Sequences = Terminal.Sequences;
  if (Terminal.Utf8)
    Kind = *Terminal.Utf8 ? Glyphs::Blocks : Glyphs::Ascii;
  Columns = KnownOr80(FollowTerminalWidth(To));
}

Status LiveLine::Pass(const PassRow &Row) {
  Latest = Row;
  Recent.Add(Row);
  if (Row.Account && Row.Account->Seconds() > 0) {
    // An account without time on a CPU (the kernel's count had not moved)
    // has no clock: the last one stays.
    const double Mhz = Row.Account->OnCpuMhz(PerCycle);
    Account = LiveAccount{Mhz > 0 || !Account ? Mhz : Account->OnCpuMhz,
                          Row.Account->OnCpuShare()};
  }
  Drawn = false;
  return Status::Ok();
}

Status LiveLine::Draw(bool Last) {
  std::string Out = "\r";
  bool Resized = false;
  if (const std::optional<std::size_t> Width = TerminalWidthChange(To)) {
    Columns = KnownOr80(*Width);
    Resized = true;
    Drawn = false;
  }
  if (!Latest || (Drawn && !Last))
    return Status::Ok();
  Drawn = true;
  const std::string Body =
      LiveText(*Latest, PerCycle, Account, Recent, Columns, Kind);
  const std::size_t Shown = DisplayColumns(Body);
  if (Sequences) {
    // At the end, the whole row: the ^C the terminal echoed after the line
    // goes too.
    Out = Resized ? ErasedAfterResize(DrawnColumns, Columns)
          : Last  ? "\r\x1b[2K"
                  : "\r";
    Out += Body + (Last ? "" : "\x1b[K");
  } else {
    // Blanks over what the line before left, and at the end over the ^C
    // too; never to the terminal's last column.
    const std::size_t Over =
        std::min(DrawnColumns + (Last ? 2 : 0), Columns > 1 ? Columns - 1 : 0);
    Out += Body + std::string(Over - std::min(Over, Shown), ' ');
  }
  DrawnColumns = Shown;
  return Written(To, Out);
}

Status LiveLine::Flush() { return Redraws.Due() ? Draw(false) : Status::Ok(); }

Status LiveLine::End(const RunEnd &) {
  Status Last = Draw(true);
  if (!Last.IsOk() || !Latest)
    return Last;
  return Written(To, "\n");
}

} // namespace vexmor::log
