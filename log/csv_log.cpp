//===- log/csv_log.cpp - The run as CSV -----------------------------------===//

#include "log/csv_log.h"

#include <cstdio>

namespace vexmor::log {

std::string CsvRow(const PassRow &Row) {
  char Numbers[160];
  std::string Text = std::to_string(Row.Pass);
  std::snprintf(Numbers, sizeof Numbers, ",%.6f,", Row.Seconds);
  Text += Numbers;
  if (Row.Ticks)
    Text += std::to_string(*Row.Ticks);
  Text += "," + Row.Current.Text + "," + Row.Average.Text;
  std::snprintf(Numbers, sizeof Numbers, ",%.6f,%.3f", Row.CounterMhz,
                Row.CoreMhz);
  Text += Numbers;
  return Text;
}

} // namespace vexmor::log
