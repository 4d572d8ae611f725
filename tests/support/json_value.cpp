//===- tests/support/json_value.cpp - A JSON document read whole ----------===//

#include "support/json_value.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace vexmor::test {
namespace {

/// A reader over one document; each Read* leaves At after what it read, or
/// returns nothing.
class Reader {
public:
  // Holds a reference to Document, so the string must outlive the Reader; ParseJson's temporary
  // Reader lasts only for its one call.
  explicit Reader(const std::string &Document) : Json(Document) {}

  // Only whitespace may follow the top value: for "1 2" the 1 is read, At stops short of the end,
  // and the whole document is refused.
  std::optional<JsonValue> Whole() {
    std::optional<JsonValue> Value = ReadValue(0);
    SkipSpaces();
    return Value && At == Json.size() ? Value : std::nullopt;
  }

private:
  // A value inside more than this many arrays and objects is refused, which bounds the recursion
  // through ReadValue, ReadArray and ReadObject.
  static constexpr int MostDepth = 256;

  void SkipSpaces() {
    while (At < Json.size() && (Json[At] == ' ' || Json[At] == '\t' ||
                                Json[At] == '\n' || Json[At] == '\r'))
      ++At;
  }

  // Skips whitespace before the expected character, unlike TakeWord, which matches exactly at At.
  bool Take(char Expected) {
    SkipSpaces();
    if (At >= Json.size() || Json[At] != Expected)
      return false;
    ++At;
    return true;
  }

  bool TakeWord(const std::string &Word) {
    if (Json.compare(At, Word.size(), Word) != 0)
      return false;
    At += Word.size();
    return true;
  }

  // Chooses by the first character after whitespace; any start not listed goes to ReadNumber, so a
  // stray letter fails there.
  std::optional<JsonValue> ReadValue(int Depth) {
    SkipSpaces();
    if (At >= Json.size() || Depth > MostDepth)
      return std::nullopt;
    JsonValue Value;
    switch (Json[At]) {
    case '{':
      return ReadObject(Depth);
    case '[':
      return ReadArray(Depth);
    case '"': {
      std::optional<std::string> Text = ReadString();
      if (!Text)
        return std::nullopt;
      Value.Type = JsonValue::Kind::String;
      Value.Text = std::move(*Text);
      return Value;
    }
    case 't':
    case 'f':
      Value.Type = JsonValue::Kind::Bool;
      Value.Truth = Json[At] == 't';
      // The first letter only picks the word; TakeWord then requires all of it, so "tru" or "fals"
      // fails.
      return TakeWord(Value.Truth ? "true" : "false") ? std::optional(Value)
                                                      : std::nullopt;
    case 'n':
      return TakeWord("null") ? std::optional(Value) : std::nullopt;
    default:
      return ReadNumber();
    }
  }

  std::optional<JsonValue> ReadObject(int Depth) {
    JsonValue Object;
    Object.Type = JsonValue::Kind::Object;
    ++At; // {
    if (Take('}'))
      return Object;
    // Each comma demands another member, so a trailing comma as in {"a":1,} fails when ReadString
    // meets the brace.
    do {
      // ReadString does not skip whitespace itself, so it is skipped here before each name.
      SkipSpaces();
      std::optional<std::string> Name = ReadString();
      if (!Name || !Take(':'))
        return std::nullopt;
      std::optional<JsonValue> Member = ReadValue(Depth + 1);
      if (!Member)
        return std::nullopt;
      // Duplicate names are all kept in order; Find returns the first.
      Object.Members.push_back({std::move(*Name), std::move(*Member)});
    } while (Take(','));
    return Take('}') ? std::optional(std::move(Object)) : std::nullopt;
  }

  std::optional<JsonValue> ReadArray(int Depth) {
    JsonValue Array;
    Array.Type = JsonValue::Kind::Array;
    ++At; // [
    if (Take(']'))
      return Array;
    // As with objects, [1,] fails: ReadValue meets the bracket and ReadNumber refuses it.
    do {
      std::optional<JsonValue> Item = ReadValue(Depth + 1);
      if (!Item)
        return std::nullopt;
      Array.Items.push_back(std::move(*Item));
    } while (Take(','));
    return Take(']') ? std::optional(std::move(Array)) : std::nullopt;
  }

  /// The digits at At, at least one; whether there were.
  bool TakeDigits() {
    const std::size_t From = At;
    while (At < Json.size() &&
           std::isdigit(static_cast<unsigned char>(Json[At])))
      ++At;
    return At > From;
  }

  /// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, as a double.
  std::optional<JsonValue> ReadNumber() {
    const std::size_t From = At;
    TakeWord("-");
    // A leading 0 takes only itself, so in "01" the 1 is left unread and the enclosing Take or
    // Whole refuses it.
    if (!TakeWord("0") && !TakeDigits())
      return std::nullopt;
    if (TakeWord(".") && !TakeDigits())
      return std::nullopt;
    if (TakeWord("e") || TakeWord("E")) {
      if (!TakeWord("+"))
        TakeWord("-");
      if (!TakeDigits())
        return std::nullopt;
    }
    JsonValue Value;
    Value.Type = JsonValue::Kind::Number;
    // From marks where the grammar above began; from_chars reports result_out_of_range for a value
    // beyond double, such as 1e400, which refuses the number.
    const auto [End, Error] =
        std::from_chars(Json.data() + From, Json.data() + At, Value.Number);
    if (Error != std::errc() || End != Json.data() + At)
      return std::nullopt;
    return Value;
  }

  /// Four hexadecimal digits after \u.
  std::optional<std::uint32_t> ReadHex4() {
    std::uint32_t Code = 0;
    // from_chars on an unsigned type takes no sign, and the End check requires all four to be
    // hexadecimal digits: "12G4" stops at G and fails.
    if (At + 4 > Json.size())
      return std::nullopt;
    const auto [End, Error] =
        std::from_chars(Json.data() + At, Json.data() + At + 4, Code, 16);
    if (Error != std::errc() || End != Json.data() + At + 4)
      return std::nullopt;
    At += 4;
    return Code;
  }

  /// A \u escape (a surrogate pair as one), its code point; nullopt for a
  /// surrogate alone.
  std::optional<std::uint32_t> ReadCodePoint() {
    std::optional<std::uint32_t> Code = ReadHex4();
    // A low surrogate coming first has no high half before it, so it is refused.
    if (!Code || (*Code >= 0xDC00 && *Code <= 0xDFFF))
      return std::nullopt;
    if (*Code < 0xD800 || *Code > 0xDBFF)
      return Code;
    if (!TakeWord("\\u"))
      return std::nullopt;
    const std::optional<std::uint32_t> Low = ReadHex4();
    if (!Low || *Low < 0xDC00 || *Low > 0xDFFF)
      return std::nullopt;
    return 0x10000 + ((*Code - 0xD800) << 10) + (*Low - 0xDC00);
  }

  static void AppendUtf8(std::string &Text, std::uint32_t Code) {
    const auto Byte = [](std::uint32_t Bits) {
      return static_cast<char>(Bits);
    };
    // Example: 0xE9 is below 0x800, so two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (Code < 0x80) {
      Text += Byte(Code);
    } else if (Code < 0x800) {
      Text += Byte(0xC0 | (Code >> 6));
      Text += Byte(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Text += Byte(0xE0 | (Code >> 12));
      Text += Byte(0x80 | ((Code >> 6) & 0x3F));
      Text += Byte(0x80 | (Code & 0x3F));
    } else {
      Text += Byte(0xF0 | (Code >> 18));
      Text += Byte(0x80 | ((Code >> 12) & 0x3F));
      Text += Byte(0x80 | ((Code >> 6) & 0x3F));
      Text += Byte(0x80 | (Code & 0x3F));
    }
  }

  /// The escape after a backslash, appended to Text; whether it is one.
  bool ReadEscape(std::string &Text) {
    // Escaped and Meant are parallel: the letter's index in Escaped picks the character it stands
    // for in Meant.
    static constexpr char Escaped[] = "\"\\/bfnrt";
    static constexpr char Meant[] = "\"\\/\b\f\n\r\t";
    if (At >= Json.size())
      return false;
    const char Letter = Json[At++];
    if (Letter == 'u') {
      const std::optional<std::uint32_t> Code = ReadCodePoint();
      if (Code)
        AppendUtf8(Text, *Code);
      return Code.has_value();
    }
    // The loop stops at the terminating null, so an unlisted letter such as x returns false and
    // refuses the string.
    for (std::size_t I = 0; Escaped[I] != '\0'; ++I)
      if (Letter == Escaped[I]) {
        Text += Meant[I];
        return true;
      }
    return false;
  }

  std::optional<std::string> ReadString() {
    if (At >= Json.size() || Json[At] != '"')
      return std::nullopt;
    ++At;
    std::string Text;
    while (At < Json.size() && Json[At] != '"') {
      const char Byte = Json[At++];
      if (static_cast<unsigned char>(Byte) < 0x20)
        return std::nullopt; // a control byte must be escaped
      // Bytes from 0x80 up are copied unchecked, so the text is UTF-8 only as far as the document
      // was.
      if (Byte != '\\')
        Text += Byte;
      else if (!ReadEscape(Text))
        return std::nullopt;
    }
    // Input that ends before the closing quote refuses the string.
    if (At >= Json.size())
      return std::nullopt;
    ++At; // "
    return Text;
  }

  const std::string &Json;
  std::size_t At = 0;
};

} // namespace

// A linear search; for a value that is not an object Members is empty, so the result is nullptr.
const JsonValue *JsonValue::Find(const std::string &Name) const {
  for (const auto &[Key, Value] : Members)
    if (Key == Name)
      return &Value;
  return nullptr;
}

std::optional<JsonValue> ParseJson(const std::string &Document) {
  return Reader(Document).Whole();
}

} // namespace vexmor::test
