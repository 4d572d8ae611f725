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

namespace {

/// Whether Code is a character a terminal shows as itself: no control
/// (C1 included), surrogate, zero-width or direction mark, which would
/// hide or reorder what the command says.
bool ShowsAsItself(char32_t Code) {
  if (Code < 0xA0 || (Code >= 0xD800 && Code < 0xE000) || Code > 0x10FFFF)
    return false;
  return !((Code >= 0x200B && Code <= 0x200F) ||
           (Code >= 0x2028 && Code <= 0x202E) ||
           (Code >= 0x2060 && Code <= 0x2069) || Code == 0xFEFF);
}

/// The bytes of the well-formed UTF-8 character at the start of Text if
/// it shows as itself, else 0.
std::size_t ShownCharacterAt(std::string_view Text) {
  const auto Lead = static_cast<unsigned char>(Text[0]);
  const std::size_t Size = Lead >= 0xF0 && Lead < 0xF5   ? 4
                           : Lead >= 0xE0 && Lead < 0xF0 ? 3
                           : Lead >= 0xC2 && Lead < 0xE0 ? 2
                                                         : 0;
  if (Size == 0 || Text.size() < Size)
    return 0;
  char32_t Code = Lead & (0x7F >> Size);
  for (std::size_t I = 1; I < Size; ++I) {
    const auto Next = static_cast<unsigned char>(Text[I]);
    if ((Next & 0xC0) != 0x80)
      return 0;
    Code = (Code << 6) | (Next & 0x3F);
  }
  const bool Shortest = Size == 2 || (Size == 3 && Code >= 0x800) ||
                        (Size == 4 && Code >= 0x10000);
  return Shortest && ShowsAsItself(Code) ? Size : 0;
}

} // namespace

std::string ShellWord(std::string_view Text) {
  constexpr std::string_view Plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop"
      "qrstuvwxyz0123456789_./-+,:@%=";
  if (!Text.empty() && Text.find_first_not_of(Plain) == std::string_view::npos)
    return std::string(Text);
  // Printable ASCII and shown letters go as they are in single quotes;
  // any other byte makes it a $'...' word, where it is written \xHH.
  std::string Quoted = "'", Escaped = "$'";
  bool Raw = false;
  for (std::size_t At = 0; At < Text.size();) {
    const char C = Text[At];
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte >= 0x20 && Byte < 0x7F) {
      Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
      Escaped +=
          C == '\'' || C == '\\' ? std::string{'\\', C} : std::string(1, C);
      ++At;
    } else if (const std::size_t Size = ShownCharacterAt(Text.substr(At))) {
      Quoted.append(Text.substr(At, Size));
      Escaped.append(Text.substr(At, Size));
      At += Size;
    } else {
      Raw = true;
      Escaped += EscapedText(Text.substr(At, 1));
      ++At;
    }
  }
  return Raw ? Escaped + "'" : Quoted + "'";
}

std::string CmdWord(std::string_view Text) {
  constexpr std::string_view Plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop"
      "qrstuvwxyz0123456789_./\\-+,:@";
  if (!Text.empty() && Text.find_first_not_of(Plain) == std::string_view::npos)
    return std::string(Text);
  std::string Out = "\"";
  std::size_t Backslashes = 0;
  const auto CloseQuote = [&] {
    Out.append(Backslashes, '\\'); // doubled before the quote
    Out += '"';
  };
  for (const char C : Text) {
    if (C == '%' || C == '"') {
      CloseQuote();
      Out += C == '%' ? "%" : "\\^\"";
      Out += '"';
    } else if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) {
      Out += EscapedText(std::string_view(&C, 1)); // kept off the terminal
    } else {
      Out += C;
    }
    Backslashes = C == '\\' ? Backslashes + 1 : 0;
  }
  CloseQuote();
  return Out;
}

} // namespace vexmor::log
