//===- log/output/csv_output.cpp - The run as CSV -------------------------===//

#include "log/output/csv_output.h"

#include "log/text/fixed_text.h"

#include <array>
#include <charconv>
#include <concepts>
#include <cstring>
#include <limits>
#include <utility>

namespace vexmor::log {

std::string_view RateField::Of(double Mhz) {
  if (Mhz != Last) {
    Last = Mhz;
    Text = FixedText(Mhz, 6);
  }
  return Text;
}

namespace {

/// The longest count a row writes.
constexpr std::size_t CountLength =
    std::numeric_limits<std::uint64_t>::digits10 + 2;

/// What a row's fields are written with beside the row.
struct RowWriting {
  RateField &Rate;
  double PerCycle; ///< instructions a core cycle (--per-cycle)
};

/// Writes a field of Row at At, nothing for an empty one; returns the end.
using FieldWriter = char *(*)(char *At, const PassRow &Row, RowWriting &With);

/// A column: its name in the header, how a row writes its field and the
/// field's longest text.
struct CsvColumn {
  std::string_view Name;
  FieldWriter Write;
  std::size_t Longest;
};

char *PutCount(char *At, std::integral auto Value) {
  return std::to_chars(At, At + CountLength, Value).ptr;
}

char *PutText(char *At, std::string_view Text) {
  std::memcpy(At, Text.data(), Text.size());
  return At + Text.size();
}

template <double PassRow::*Field, int Decimals>
char *RowFixed(char *At, const PassRow &Row, RowWriting &) {
  return WriteFixed(At, Row.*Field, Decimals);
}

/// A figure as vexmor printed it.
template <Figure PassRow::*Field>
char *RowFigure(char *At, const PassRow &Row, RowWriting &) {
  return PutText(At, (Row.*Field).Text());
}

/// A part of the account, where the system tells it: empty, not 0, where
/// it does not.
template <bool PartsTold::*Told> bool Has(const PassRow &Row) {
  return Row.Account && Row.Account->Told.*Told;
}

template <double PassAccount::*Part, bool PartsTold::*Told = nullptr>
char *AccountSeconds(char *At, const PassRow &Row, RowWriting &) {
  if constexpr (Told != nullptr)
    if (!Has<Told>(Row))
      return At;
  return Row.Account ? WriteFixed(At, *Row.Account.*Part, 6) : At;
}

/// The processor's counts, scaled for the counters' sharing: whole numbers
/// again.
template <double CoreCounts::*Count, int Decimals>
char *CoreField(char *At, const PassRow &Row, RowWriting &) {
  return Row.Account && Row.Account->Core
             ? WriteFixed(At, *Row.Account->Core.*Count, Decimals)
             : At;
}

constexpr CsvColumn Columns[] = {
    {"pass",
     [](char *At, const PassRow &Row, RowWriting &) {
       return PutCount(At, Row.Pass);
     },
     CountLength},
    {"seconds", RowFixed<&PassRow::Seconds, 6>, MaxFixedLength},
    {"ticks",
     [](char *At, const PassRow &Row, RowWriting &) {
       return Row.Ticks ? PutCount(At, *Row.Ticks) : At;
     },
     CountLength},
    {"current", RowFigure<&PassRow::Current>, MaxFloatTextLength},
    {"average", RowFigure<&PassRow::Average>, MaxFloatTextLength},
    {"counter_mhz",
     [](char *At, const PassRow &Row, RowWriting &With) {
       return PutText(At, With.Rate.Of(Row.CounterMhz));
     },
     MaxFixedLength},
    // The figure's estimate, over all the pass's ticks (time off a CPU
    // too): a lower bound.
    {"core_mhz", RowFixed<&PassRow::CoreMhz, 3>, MaxFixedLength},
    // The account's: its passes' cycles over their time on a CPU.
    {"core_mhz_on_cpu",
     [](char *At, const PassRow &Row, RowWriting &With) {
       return Row.Account && Row.Account->OnCpu > 0
                  ? WriteFixed(At, Row.Account->OnCpuMhz(With.PerCycle), 3)
                  : At;
     },
     MaxFixedLength},
    // The pass's account, with --run: empty where there is none.
    {"on_cpu_s", AccountSeconds<&PassAccount::OnCpu>, MaxFixedLength},
    {"waiting_s", AccountSeconds<&PassAccount::Waiting, &PartsTold::Waiting>,
     MaxFixedLength},
    {"stolen_s", AccountSeconds<&PassAccount::Stolen, &PartsTold::Stolen>,
     MaxFixedLength},
    {"other_s", AccountSeconds<&PassAccount::Other>, MaxFixedLength},
    {"switches",
     [](char *At, const PassRow &Row, RowWriting &) {
       return Has<&PartsTold::Switches>(Row)
                  ? PutCount(At, Row.Account->Switches())
                  : At;
     },
     CountLength},
    {"migrations",
     [](char *At, const PassRow &Row, RowWriting &) {
       return Has<&PartsTold::Migrations>(Row)
                  ? PutCount(At, Row.Account->Migrations)
                  : At;
     },
     CountLength},
    {"cpu",
     [](char *At, const PassRow &Row, RowWriting &) {
       return Row.Account && Row.Account->Cpu >= 0
                  ? PutCount(At, Row.Account->Cpu)
                  : At;
     },
     CountLength},
    {"core_cycles", CoreField<&CoreCounts::Cycles, 0>, MaxFixedLength},
    {"core_instructions", CoreField<&CoreCounts::Instructions, 0>,
     MaxFixedLength},
    {"core_mhz_measured", CoreField<&CoreCounts::Mhz, 3>, MaxFixedLength},
    // The passes the account covers, ending with this one: 1 but where
    // they came in one block.
    {"account_passes",
     [](char *At, const PassRow &Row, RowWriting &) {
       return Row.Account ? PutCount(At, Row.Account->Passes) : At;
     },
     CountLength},
};

/// The text of a row at its longest: every field and the comma or line
/// end after it.
constexpr std::size_t RowLongest = [] {
  std::size_t Length = 0;
  for (const CsvColumn &Column : Columns)
    Length += Column.Longest + 1;
  return Length;
}();

/// The header's text: the names, a comma between two.
constexpr auto HeaderText = [] {
  constexpr std::size_t Length = [] {
    std::size_t Sum = std::size(Columns) - 1;
    for (const CsvColumn &Column : Columns)
      Sum += Column.Name.size();
    return Sum;
  }();
  std::array<char, Length> Text{};
  auto At = Text.begin();
  for (const CsvColumn &Column : Columns) {
    if (At != Text.begin())
      *At++ = ',';
    for (const char C : Column.Name) {
      // A name is read by every CSV reader as it is: no quoting.
      if (C == ',' || C == '"' || C == '\n')
        throw "a CSV column's name needs quoting";
      *At++ = C;
    }
  }
  return Text;
}();

/// Writes Row's fields at At, a comma after each; returns the end. Each
/// column's writer is called by its place in the constant list, so the
/// compiler calls it directly, inlined.
template <std::size_t... Column>
char *WriteFields(char *At, const PassRow &Row, RowWriting &With,
                  std::index_sequence<Column...>) {
  ((At = Columns[Column].Write(At, Row, With), *At++ = ','), ...);
  return At;
}

} // namespace

constinit const std::string_view CsvHeader{HeaderText.data(),
                                           HeaderText.size()};

void AppendCsvRow(std::string &Out, const PassRow &Row, RateField &Rate,
                  double PerCycle) {
  // The row is made in one piece; the last comma becomes the line end.
  char Text[RowLongest];
  RowWriting With{Rate, PerCycle};
  char *At = WriteFields(Text, Row, With,
                         std::make_index_sequence<std::size(Columns)>());
  At[-1] = '\n';
  Out.append(Text, At);
}

Status CsvOutput::Begin(const OutputTarget &Target) {
  Status Opened = File.Open(Target);
  if (!Opened.IsOk())
    return Opened;
  Status Header = File.Append(std::string(CsvHeader) + "\n");
  return Header.IsOk() ? File.Publish() : Header;
}

Status CsvOutput::Pass(const PassRow &Row) {
  AppendCsvRow(Rows, Row, Rate, PerCycle);
  return Status::Ok();
}

Status CsvOutput::Flush() {
  if (Rows.empty())
    return Status::Ok();
  Status Wrote = File.Append(Rows);
  Rows.clear();
  return Wrote;
}

Status CsvOutput::End(const RunEnd &) {
  Status Wrote = Flush();
  Status Closed = File.Close();
  return Wrote.IsOk() ? Closed : Wrote;
}

} // namespace vexmor::log
