//===- log/text/escaped_text.cpp - Input bytes, safe to show --------------===//

#include "log/text/escaped_text.h"

#include "shared/digits.h"

namespace vexmor::log {

std::string EscapedText(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  for (const char C : Bytes) {
    const auto Byte = static_cast<unsigned char>(C);
    if (C == '\\' || C == '"') {
      Out += '\\';
      Out += C;
    } else if (Byte >= 0x20 && Byte < 0x7F) {
      Out += C;
    } else if (C == '\r') {
      Out += "\\r";
    } else if (C == '\n') {
      Out += "\\n";
    } else if (C == '\t') {
      Out += "\\t";
    } else {
      DigitBuffer Code;
      Out += "\\x";
      Out += DigitText(Code, Byte, Radix::Hexadecimal, 2);
    }
  }
  return Out;
}

std::string ShellWord(std::string_view Text) {
  constexpr std::string_view Plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop"
      "qrstuvwxyz0123456789_./-+,:@%=";
  if (!Text.empty() && Text.find_first_not_of(Plain) == std::string_view::npos)
    return std::string(Text);
  std::string Out = "'";
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (C == '\'')
      Out += "'\\''";
    else if (Byte >= 0x20 && Byte < 0x7F)
      Out += C;
    else
      Out += EscapedText(std::string_view(&C, 1));
  }
  return Out + "'";
}

} // namespace vexmor::log
