//===- log/escaped_text.h - Input bytes, made safe to show ------*- C++ -*-===//
//
// Text that comes from the input (a report's class and message, what a
// refused stream held) reaches a terminal and files only through here:
// printable ASCII stays, a backslash and a double quote get a backslash,
// and every other byte (an escape sequence, a line feed that would forge a
// summary line, a byte above 0x7E) becomes \r, \n, \t or \xHH.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_ESCAPED_TEXT_H
#define VEXMOR_LOG_ESCAPED_TEXT_H

#include <string>
#include <string_view>

namespace vexmor::log {

std::string EscapedText(std::string_view Bytes);

} // namespace vexmor::log

#endif // VEXMOR_LOG_ESCAPED_TEXT_H
