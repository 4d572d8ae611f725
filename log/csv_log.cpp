//===- log/csv_log.cpp - The run as CSV -----------------------------------===//

#include "log/csv_log.h"

#include "log/fixed_text.h"

namespace vexmor::log {

// Columns follow CsvHeader's order. A pass without a tick count leaves that field empty, and a
// rate that is not finite gives an empty field through FixedText.
std::string CsvRow(const PassRow &Row) {
  return std::to_string(Row.Pass) + "," + FixedText(Row.Seconds, 6) + "," +
         (Row.Ticks ? std::to_string(*Row.Ticks) : "") + "," +
         Row.Current.Text + "," + Row.Average.Text + "," +
         FixedText(Row.CounterMhz, 6) + "," + FixedText(Row.CoreMhz, 3);
}

} // namespace vexmor::log
