//===- shared/message_texts.cpp - Every text a failure prints -------------===//

#include "shared/message_texts.h"

#include "platform/message_resources.h"
#include "shared/message_format.h"

namespace vexmor {
namespace {

struct BuiltInText {
  MessageId Id;
  const char *Text;
};

constexpr BuiltInText BuiltInTexts[MessageCount] = {
#define VEXMOR_MESSAGE(Name, Id, Text) {MessageId::Name, Text},
#include "shared/message_texts.def"
#undef VEXMOR_MESSAGE
};

constexpr bool TableIsInIdOrder() {
  for (std::uint16_t I = 0; I < MessageCount; ++I)
    if (static_cast<std::uint16_t>(BuiltInTexts[I].Id) != I + 1)
      return false;
  return true;
}
static_assert(TableIsInIdOrder(), "message texts must be listed by id");

std::size_t IndexOf(MessageId Id) { return static_cast<std::size_t>(Id) - 1; }

/// Each text as last read from the platform, in fixed storage: a failure
/// may need its text when memory is exhausted.
char ReadTexts[MessageCount][MaxMessageLength + 1];

} // namespace

const char *BuiltInMessageText(MessageId Id) {
  return BuiltInTexts[IndexOf(Id)].Text;
}

const char *MessageText(MessageId Id) {
  char *Text = ReadTexts[IndexOf(Id)];
  if (ReadMessageResource(static_cast<std::uint16_t>(Id), Text,
                          sizeof ReadTexts[0]) > 0)
    return Text;
  return BuiltInMessageText(Id);
}

void LoadMessageTexts() { OpenMessageResources(); }

void ReleaseMessageTexts() { CloseMessageResources(); }

namespace {

/// The I/O error codes that have a message of their own.
struct IoErrorRow {
  std::int32_t Code;
  MessageId Text;
};

constexpr IoErrorRow IoErrorTexts[] = {
    {2, MessageId::FileNotFound},          {3, MessageId::InvalidFilename},
    {4, MessageId::TooManyOpenFiles},      {5, MessageId::FileAccessDenied},
    {100, MessageId::ReadBeyondEndOfFile}, {101, MessageId::DiskFull},
    {106, MessageId::InvalidNumericInput},
};

} // namespace

std::string IoErrorMessage(std::int32_t Code) {
  for (const IoErrorRow &Row : IoErrorTexts)
    if (Row.Code == Code)
      return MessageText(Row.Text);
  return FormatMessage(MessageText(MessageId::InOutError), {Code});
}

} // namespace vexmor
