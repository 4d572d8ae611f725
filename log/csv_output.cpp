//===- log/csv_output.cpp - The run as CSV --------------------------------===//

#include "log/csv_output.h"

#include "log/fixed_text.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace vexmor::log {

// The text is rebuilt only when Mhz differs from the previous call. The returned view points into
// Text and stays valid until a call with another rate.
std::string_view RateField::Of(double Mhz) {
  if (Mhz != Last) {
    Last = Mhz;
    Text = FixedText(Mhz, 6);
  }
  return Text;
}

void AppendCsvRow(std::string &Out, const PassRow &Row, RateField &Rate) {
  // The row is made in one piece: two counts, two figures, three numbers.
  constexpr std::size_t Count =
      std::numeric_limits<std::uint64_t>::digits10 + 2;
  // Sized for the longest row: two 64-bit counts with a spare byte each, two figures, three fixed
  // numbers, and seven separators (six commas and the line feed).
  char Text[2 * Count + 2 * MaxFloatTextLength + 3 * MaxFixedLength + 7];
  char *At = Text;
  const auto Put = [&At](std::string_view Piece, char After) {
    std::memcpy(At, Piece.data(), Piece.size());
    At += Piece.size();
    *At++ = After;
  };
  At = std::to_chars(At, At + Count, Row.Pass).ptr;
  *At++ = ',';
  At = WriteFixed(At, Row.Seconds, 6);
  *At++ = ',';
  // With no tick count the field is left empty but keeps its comma, so later columns still line up
  // with the header.
  if (Row.Ticks)
    At = std::to_chars(At, At + Count, *Row.Ticks).ptr;
  *At++ = ',';
  Put(Row.Current.Text(), ',');
  Put(Row.Average.Text(), ',');
  Put(Rate.Of(Row.CounterMhz), ',');
  At = WriteFixed(At, Row.CoreMhz, 3);
  *At++ = '\n';
  Out.append(Text, At);
}

// Publish runs only once the file is open and the header is appended. The first failure is
// returned as it is.
Status CsvOutput::Begin(const OutputTarget &Target) {
  Status Opened = File.Open(Target);
  if (!Opened.IsOk())
    return Opened;
  Status Header = File.Append(std::string(CsvHeader) + "\n");
  return Header.IsOk() ? File.Publish() : Header;
}

// Only buffers the row; nothing reaches the file until Flush or End.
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

// The file is closed even when the last flush failed, and the write error, being first, is the one
// reported.
Status CsvOutput::End(const RunEnd &) {
  Status Wrote = Flush();
  Status Closed = File.Close();
  return Wrote.IsOk() ? Closed : Wrote;
}

} // namespace vexmor::log
