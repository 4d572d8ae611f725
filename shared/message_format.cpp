//===- shared/message_format.cpp - Filling a message's placeholders -------===//

#include "shared/message_format.h"

#include "shared/digits.h"
#include "shared/message_texts.h"

namespace vexmor {
namespace {

/// Appends to a fixed buffer, dropping what does not fit.
class BoundedWriter {
public:
  // Limit keeps one byte for the terminator that Finish writes, so Size must be at least 1.
  BoundedWriter(char *Storage, std::size_t Size)
      : Out(Storage), Limit(Size - 1) {}

  void Put(char C) {
    // Characters past Limit are dropped silently, so a long message is cut short.
    if (Length < Limit)
      Out[Length++] = C;
  }
  void Put(std::string_view Text) {
    for (char C : Text)
      Put(C);
  }
  void PutDigits(std::uint64_t Value, Radix Base) {
    DigitBuffer Buffer;
    Put(DigitText(Buffer, Value, Base));
  }
  std::size_t Finish() {
    Out[Length] = '\0';
    return Length;
  }

private:
  char *Out;
  std::size_t Limit;
  std::size_t Length = 0;
};

// A signed value given to %x or %p is read in two's complement: -1 becomes FFFFFFFFFFFFFFFF.
std::uint64_t AsUnsigned(const FormatArg &Arg) {
  return Arg.K == FormatArg::Kind::Signed
             ? static_cast<std::uint64_t>(Arg.Signed)
             : Arg.Unsigned;
}

} // namespace

std::size_t FormatMessageInto(char *Out, std::size_t Size,
                              std::string_view Template,
                              std::initializer_list<FormatArg> Args) {
  BoundedWriter Writer(Out, Size);
  const FormatArg *Next = Args.begin();
  for (std::size_t I = 0; I < Template.size(); ++I) {
    const char C = Template[I];
    // A lone '%' at the very end of the template is written as it stands.
    if (C != '%' || I + 1 == Template.size()) {
      Writer.Put(C);
      continue;
    }
    const char Conversion = Template[++I];
    if (Conversion == '%') {
      Writer.Put('%');
      continue;
    }
    // An unknown conversion such as "%q" is copied as both characters and uses no argument.
    if (Conversion != 's' && Conversion != 'd' && Conversion != 'x' &&
        Conversion != 'p') {
      Writer.Put(C);
      Writer.Put(Conversion);
      continue;
    }
    if (Next == Args.end())
      continue;
    const FormatArg &Arg = *Next++;
    const bool IsText = Arg.K == FormatArg::Kind::Text;
    // A mismatched argument is still used up, so later placeholders keep their places: "%s %d"
    // with {5, 7} writes " 7".
    if ((Conversion == 's') != IsText)
      continue;
    switch (Conversion) {
    case 's':
      Writer.Put(Arg.Text);
      break;
    case 'd':
      // An unsigned argument is written in decimal without a sign, even above the signed range.
      if (Arg.K == FormatArg::Kind::Signed) {
        SignedDigitBuffer Buffer;
        Writer.Put(SignedDigitText(Buffer, Arg.Signed));
      } else {
        Writer.PutDigits(AsUnsigned(Arg), Radix::Decimal);
      }
      break;
    case 'x':
      Writer.PutDigits(AsUnsigned(Arg), Radix::Hexadecimal);
      break;
    case 'p': {
      DigitBuffer Buffer;
      // Padded to at least eight digits: 0x10 gives "00000010".
      Writer.Put(AddressText(Buffer, AsUnsigned(Arg)));
      break;
    }
    }
  }
  // Length never exceeds Size - 1, so the terminator always lands inside Out.
  return Writer.Finish();
}

std::string FormatMessage(std::string_view Template,
                          std::initializer_list<FormatArg> Args) {
  // A message is at most MaxMessageLength characters, and its terminator.
  char Buffer[MaxMessageLength + 1];
  const std::size_t Length =
      FormatMessageInto(Buffer, sizeof Buffer, Template, Args);
  return std::string(Buffer, Length);
}

} // namespace vexmor
