//===- log/text/escaped_text.h - Input bytes, safe to show ------*- C++ -*-===//
//
// Text that comes from the input (a report's class and message, what a
// refused stream held) reaches a terminal and files only through here:
// printable ASCII stays, a backslash and a double quote get a backslash,
// and every other byte (an escape sequence, a line feed that would forge a
// summary line, a byte above 0x7E) becomes \r, \n, \t or \xHH.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_TEXT_ESCAPED_TEXT_H
#define VEXMOR_LOG_TEXT_ESCAPED_TEXT_H

#include <string>
#include <string_view>

namespace vexmor::log {

std::string EscapedText(std::string_view Bytes);

/// Text as one word of a POSIX shell, to paste into a command: as it is
/// when no shell reads a character of it specially, else in single quotes.
/// A byte outside printable ASCII is escaped as EscapedText does, which
/// keeps the terminal safe but makes no word a shell reads back.
std::string ShellWord(std::string_view Text);

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXT_ESCAPED_TEXT_H
