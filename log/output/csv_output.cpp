//===- log/output/csv_output.cpp - The run as CSV -------------------------===//

#include "log/output/csv_output.h"

#include "log/text/fixed_text.h"

#include <charconv>
#include <cstring>
#include <limits>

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

/// The header's fields from the account's on: a row of a pass without an
/// account has each empty, a comma before each.
constexpr std::string_view AccountFields =
    CsvHeader.substr(CsvHeader.find(",on_cpu_s"));
constexpr std::size_t AccountFieldCount = [] {
  std::size_t Count = 0;
  for (const char C : AccountFields)
    Count += C == ',' ? 1U : 0U;
  return Count;
}();
constexpr std::string_view NoAccount = ",,,,,,,,,,";
static_assert(NoAccount.size() == AccountFieldCount);

/// The account's fields' longest text: four seconds, three counts, the
/// processor's three numbers, a comma before each.
constexpr std::size_t MaxAccountLength =
    7 * MaxFixedLength + 3 * CountLength + AccountFieldCount;

/// Writes the account's fields at At, a comma before each; returns the end.
char *WriteAccount(char *At, const PassAccount &Account) {
  for (const double Seconds :
       {Account.OnCpu, Account.Waiting, Account.Stolen, Account.Other}) {
    *At++ = ',';
    At = WriteFixed(At, Seconds, 6);
  }
  *At++ = ',';
  At = std::to_chars(At, At + CountLength, Account.Switches()).ptr;
  *At++ = ',';
  At = std::to_chars(At, At + CountLength, Account.Migrations).ptr;
  *At++ = ',';
  if (Account.Cpu >= 0)
    At = std::to_chars(At, At + CountLength, Account.Cpu).ptr;
  if (!Account.Core) {
    constexpr std::string_view NoCounts = ",,,";
    std::memcpy(At, NoCounts.data(), NoCounts.size());
    return At + NoCounts.size();
  }
  // Counts scaled for the counters' sharing: whole numbers again.
  *At++ = ',';
  At = WriteFixed(At, Account.Core->Cycles, 0);
  *At++ = ',';
  At = WriteFixed(At, Account.Core->Instructions, 0);
  *At++ = ',';
  return WriteFixed(At, Account.Core->Mhz, 3);
}

} // namespace

void AppendCsvRow(std::string &Out, const PassRow &Row, RateField &Rate) {
  // The row is made in one piece: two counts, two figures, three numbers,
  // the account.
  char Text[2 * CountLength + 2 * MaxFloatTextLength + 3 * MaxFixedLength + 7 +
            MaxAccountLength];
  char *At = Text;
  const auto Put = [&At](std::string_view Piece, char After) {
    std::memcpy(At, Piece.data(), Piece.size());
    At += Piece.size();
    *At++ = After;
  };
  At = std::to_chars(At, At + CountLength, Row.Pass).ptr;
  *At++ = ',';
  At = WriteFixed(At, Row.Seconds, 6);
  *At++ = ',';
  if (Row.Ticks)
    At = std::to_chars(At, At + CountLength, *Row.Ticks).ptr;
  *At++ = ',';
  Put(Row.Current.Text(), ',');
  Put(Row.Average.Text(), ',');
  Put(Rate.Of(Row.CounterMhz), ',');
  At = WriteFixed(At, Row.CoreMhz, 3);
  if (Row.Account) {
    At = WriteAccount(At, *Row.Account);
  } else {
    std::memcpy(At, NoAccount.data(), NoAccount.size());
    At += NoAccount.size();
  }
  *At++ = '\n';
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
  AppendCsvRow(Rows, Row, Rate);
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
