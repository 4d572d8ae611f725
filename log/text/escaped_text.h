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

/// Text as one word of a shell, to paste into a command: as it is when no
/// shell reads a character of it specially, else in single quotes, UTF-8
/// letters as they are. A byte that is neither printable ASCII nor part of
/// a character a terminal shows as itself (a control, a direction mark,
/// bytes that are no UTF-8) makes it a $'...' word (bash, zsh, ksh and
/// the POSIX shell of 2024), where that byte is written \xHH: the terminal
/// sees no raw control and the shell still reads back the same bytes.
std::string ShellWord(std::string_view Text);

/// Text as one word of cmd's command line, read back whole by the
/// program's own parser (CommandLineToArgvW, the C runtime's): as it is
/// when neither reads a character of it specially, else in double quotes,
/// a backslash before a quote or the end doubled. cmd expands %NAME% even
/// inside quotes, so each % stands between quoted pieces ("a"%"b"), where
/// no variable's name can be; a double quote (no Windows file's name holds
/// one) becomes \^" outside the quotes.
std::string CmdWord(std::string_view Text);

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXT_ESCAPED_TEXT_H
