//===- log/fixed_text.h - vexmor-log's own numbers as text ------*- C++ -*-===//
//
// Every number vexmor-log writes itself (CSV, summary, live line, chart)
// has a full stop as its decimal mark, whatever the locale: std::to_chars,
// never printf.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_FIXED_TEXT_H
#define VEXMOR_LOG_FIXED_TEXT_H

#include <string>

namespace vexmor::log {

/// Value with Decimals digits after the full stop; empty when Value is not
/// finite (a result past what a double holds).
std::string FixedText(double Value, int Decimals);

/// The shortest text in fixed notation that reads back as Value: a number
/// as it was given (0.5, 100000).
std::string ShortestText(double Value);

} // namespace vexmor::log

#endif // VEXMOR_LOG_FIXED_TEXT_H
