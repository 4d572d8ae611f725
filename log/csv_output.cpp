//===- log/csv_output.cpp - The run as CSV --------------------------------===//

#include "log/csv_output.h"

#include "log/fixed_text.h"

#include <charconv>

namespace vexmor::log {
namespace {

template <typename Integer> void AppendInteger(std::string &Out, Integer N) {
  char Text[24];
  Out.append(Text, std::to_chars(Text, Text + sizeof Text, N).ptr);
}

} // namespace

std::string_view RateField::Of(double Mhz) {
  if (Mhz != Last) {
    Last = Mhz;
    Text = FixedText(Mhz, 6);
  }
  return Text;
}

void AppendCsvRow(std::string &Out, const PassRow &Row, RateField &Rate) {
  AppendInteger(Out, Row.Pass);
  Out += ',';
  AppendFixed(Out, Row.Seconds, 6);
  Out += ',';
  if (Row.Ticks)
    AppendInteger(Out, *Row.Ticks);
  Out += ',';
  Out += Row.Current.Text();
  Out += ',';
  Out += Row.Average.Text();
  Out += ',';
  Out += Rate.Of(Row.CounterMhz);
  Out += ',';
  AppendFixed(Out, Row.CoreMhz, 3);
  Out += '\n';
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
