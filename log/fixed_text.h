//===- log/fixed_text.h - A number in fixed notation ------------*- C++ -*-===//
//
// Every number vexmor-log writes itself (CSV, summary, live line, chart) has
// a full stop as its decimal mark: printf's fixed notation in the C locale,
// which vexmor-log never leaves.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_FIXED_TEXT_H
#define VEXMOR_LOG_FIXED_TEXT_H

#include <cstdio>
#include <string>

namespace vexmor::log {

/// Value with Decimals digits after the full stop.
inline std::string FixedText(double Value, int Decimals) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
  return Text;
}

} // namespace vexmor::log

#endif // VEXMOR_LOG_FIXED_TEXT_H
