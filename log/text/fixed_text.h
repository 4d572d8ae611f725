//===- log/text/fixed_text.h - vexmor-log's numbers as text -----*- C++ -*-===//
//
// Every number vexmor-log writes itself (CSV, summary, live line, chart)
// has a full stop as its decimal mark, whatever the locale: std::to_chars,
// never printf. A value that is not finite (a result past what a double
// holds) is written as nothing: each caller says what stands for it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_TEXT_FIXED_TEXT_H
#define VEXMOR_LOG_TEXT_FIXED_TEXT_H

#include <cstddef>
#include <limits>
#include <string>

namespace vexmor::log {

/// No double has more decimals in fixed notation (the smallest's exactly).
inline constexpr std::size_t MostDecimals = 1074;
/// The longest fixed text: a sign, every digit of the largest double, the
/// full stop, the most decimals.
inline constexpr std::size_t MaxFixedLength =
    1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + MostDecimals;

/// Writes Value with Decimals digits after the full stop at At, which has
/// room for MaxFixedLength; returns the end.
char *WriteFixed(char *At, double Value, int Decimals);

/// Appends Value with Decimals digits after the full stop.
void AppendFixed(std::string &Out, double Value, int Decimals);

/// Appends the shortest text in fixed notation that reads back as Value: a
/// number as it was given (0.5, 100000).
void AppendShortest(std::string &Out, double Value);

/// The same as a text of its own.
std::string FixedText(double Value, int Decimals);
std::string ShortestText(double Value);

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXT_FIXED_TEXT_H
