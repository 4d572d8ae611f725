//===- log/output/svg_writer.cpp - An SVG document, element by element ----===//

#include "log/output/svg_writer.h"

#include "log/text/fixed_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vexmor::log {
namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

struct Decoded {
  char32_t CodePoint;
  std::size_t Length; ///< 0 when the bytes are not UTF-8
};

/// The character whose UTF-8 sequence starts Text (not empty), if the bytes
/// there are one: a lead byte, its continuation bytes, no overlong form.
Decoded DecodeUtf8(std::string_view Text) {
  // Each form: its length, the least code point it may carry (a smaller
  // one is overlong), and the bits its lead byte has under a mask.
  struct Form {
    std::size_t Length;
    char32_t Least;
    unsigned char Mask, Lead;
  };
  static constexpr Form Forms[] = {{1, 0x0, 0x80, 0x00},
                                   {2, 0x80, 0xE0, 0xC0},
                                   {3, 0x800, 0xF0, 0xE0},
                                   {4, 0x10000, 0xF8, 0xF0}};
  const auto Lead = static_cast<unsigned char>(Text[0]);
  for (const Form &F : Forms) {
    if ((Lead & F.Mask) != F.Lead)
      continue;
    if (Text.size() < F.Length)
      return {0, 0};
    char32_t CodePoint = Lead & static_cast<unsigned char>(~F.Mask);
    for (std::size_t I = 1; I < F.Length; ++I) {
      const auto Byte = static_cast<unsigned char>(Text[I]);
      if ((Byte & 0xC0) != 0x80)
        return {0, 0};
      CodePoint = CodePoint << 6 | (Byte & 0x3Fu);
    }
    return CodePoint < F.Least ? Decoded{0, 0} : Decoded{CodePoint, F.Length};
  }
  return {0, 0};
}

/// XML 1.0's Char: no other character may appear in a document, not even
/// as a reference. (It leaves out the surrogates and all past U+10FFFF.)
bool IsXmlChar(char32_t C) {
  return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
         (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

/// The reference that stands for C, or null when C stands for itself. Tab,
/// line feed and carriage return are references too: a parser would turn
/// them into spaces in an attribute's value.
const char *ReferenceFor(char32_t C) {
  switch (C) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case '"':
    return "&quot;";
  case '\'':
    return "&apos;";
  case '\t':
    return "&#9;";
  case '\n':
    return "&#10;";
  case '\r':
    return "&#13;";
  default:
    return nullptr;
  }
}

} // namespace

void AppendEscaped(std::string &Out, std::string_view Text) {
  std::size_t At = 0;
  while (At < Text.size()) {
    const Decoded C = DecodeUtf8(Text.substr(At));
    if (C.Length == 0 || !IsXmlChar(C.CodePoint)) {
      Out += ReplacementCharacter;
      ++At;
      continue;
    }
    if (const char *Reference = ReferenceFor(C.CodePoint))
      Out += Reference;
    else
      Out += Text.substr(At, C.Length);
    At += C.Length;
  }
}

void SvgWriter::EndStartTag() {
  if (InStartTag)
    Out += '>';
  InStartTag = false;
}

SvgWriter &SvgWriter::Open(std::string_view Name) {
  if (InStartTag)
    Out += ">\n";
  InStartTag = true;
  Out += '<';
  Out += Name;
  OpenNames.emplace_back(Name);
  return *this;
}

SvgWriter &SvgWriter::Attribute(std::string_view Name, std::string_view Value) {
  Out += ' ';
  Out += Name;
  Out += "=\"";
  AppendEscaped(Out, Value);
  Out += '"';
  return *this;
}

SvgWriter &SvgWriter::Attribute(std::string_view Name, double Value,
                                int Decimals) {
  std::string Text;
  AppendFixed(Text, SvgNumber(Value), Decimals);
  return Attribute(Name, Text);
}

SvgWriter &SvgWriter::Text(std::string_view Content) {
  EndStartTag();
  AppendEscaped(Out, Content);
  return *this;
}

SvgWriter &SvgWriter::Close() {
  if (OpenNames.empty())
    return *this;
  if (InStartTag) {
    Out += "/>\n";
  } else {
    Out += "</";
    Out += OpenNames.back();
    Out += ">\n";
  }
  InStartTag = false;
  OpenNames.pop_back();
  return *this;
}

std::string SvgWriter::Finish() && {
  while (!OpenNames.empty())
    Close();
  return std::move(Out);
}

} // namespace vexmor::log
