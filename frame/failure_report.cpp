//===- frame/failure_report.cpp - The failure that ends the process -------===//

#include "frame/failure_report.h"

#include "meter/output_stream.h"
#include "platform/console_output.h"
#include "platform/module_info.h"
#include "shared/digits.h"
#include "shared/message_format.h"
#include "shared/message_texts.h"

#include <cstring>

namespace vexmor {

FailureLocation LocateFailure(std::uintptr_t Address, const char *ModuleName,
                              std::uintptr_t LoadAddress, bool InModule) {
  // An address outside every module is measured from 4096 instead: 0x5000 reports offset 0x4000,
  // and address 0 keeps offset 0.
  if (!InModule)
    LoadAddress = Address == 0 ? 0 : 4096;
  // Exactly 8 digits: an offset inside a module never needs more.
  return {ModuleName, static_cast<std::uint32_t>(Address - LoadAddress)};
}

std::size_t ComposeFailureReport(char *Out, const char *ClassName,
                                 const FailureLocation &Where,
                                 const std::string &Message) {
  // A message without a closing full stop gets one; an empty message gets none.
  const bool AddStop = !Message.empty() && Message.back() != '.';
  return FormatMessageInto(Out, FailureReportSize,
                           MessageText(MessageId::ReportTemplate),
                           {ClassName, Where.ModuleName, Where.Offset,
                            std::string_view(Message), AddStop ? "." : ""});
}

void FailureReport(const Exception &Failure) {
  char Text[FailureReportSize];
  const std::uintptr_t Address = Failure.Address();
  const auto Module = FindModule(Address);
  // When no module holds the address, the executable's file name is used, but LocateFailure then
  // replaces its load address.
  const ModuleInfo Own = Module ? *Module : ExecutableModule();
  const std::size_t Length = ComposeFailureReport(
      Text, Failure.ClassName(),
      LocateFailure(Address, Own.FileName, Own.LoadAddress, Module.has_value()),
      Failure.Message());

  // Output written before the failure goes out before the report.
  if (const std::int32_t Code = OutputWriteOut())
    PendingIoError = Code;
  // The write-out's error is kept in PendingIoError, and IoCheck runs before any report text is
  // written, so output held before the failure is settled first.
  IoCheck();

  const auto Count = static_cast<std::uint32_t>(Length);
  // The report is converted in place, over exactly the Count bytes composed.
  ConvertToConsoleCodePage(Text, Count);
  const OutputHandle Error = StandardErrorHandle();
  // Without standard error the report is dropped, though held output has already been handed over.
  if (Error == InvalidOutputHandle)
    return;
  WriteToHandle(Error, Text, Count);
  WriteToHandle(Error, LineEnd.data(), LineEnd.size());
}

std::size_t ComposeRuntimeErrorLine(char (&Out)[RuntimeErrorLineSize],
                                    std::uint32_t Number,
                                    std::uintptr_t Address) {
  constexpr std::string_view Template = RuntimeErrorTemplate;
  std::memcpy(Out, Template.data(), Template.size());
  // The number's field holds RuntimeErrorNumberWidth digits: a wider number
  // keeps its last ones, zeros included.
  constexpr std::uint32_t FieldLimit = [] {
    // FieldLimit is 10 to the power of the field's width, so 1000 for three digits.
    std::uint32_t Limit = 1;
    for (std::size_t Digit = 0; Digit < RuntimeErrorNumberWidth; ++Digit)
      Limit *= 10;
    return Limit;
  }();
  // Numbers below the limit are written with their own digits, while wider ones keep their last
  // three, padded with zeros: 1234 gives 234 and 1005 gives 005.
  const std::size_t Width = Number >= FieldLimit ? RuntimeErrorNumberWidth : 1;
  WriteDigitsBefore(Out + RuntimeErrorNumberEnd, Number % FieldLimit,
                    Radix::Decimal, Width);
  DigitBuffer Buffer;
  const std::string_view At = AddressText(Buffer, Address);
  std::memcpy(Out + Template.size(), At.data(), At.size());
  std::size_t Length = Template.size() + At.size();
  // The zero byte is counted in Length, so WriteRuntimeErrorLine writes it out too.
  Out[Length++] = '\0';
  return Length;
}

void WriteRuntimeErrorLine(std::uint32_t Number, std::uintptr_t Address) {
  OutputWriteOut(); // its error is not reported: the line says enough
  char Line[RuntimeErrorLineSize];
  const std::size_t Length = ComposeRuntimeErrorLine(Line, Number, Address);
  const OutputHandle Output = StandardOutputHandle();
  // Without standard output nothing is written, but held output has already gone out.
  if (Output == InvalidOutputHandle)
    return;
  WriteToHandle(Output, Line, static_cast<std::uint32_t>(Length));
  WriteToHandle(Output, LineEnd.data(), LineEnd.size());
}

} // namespace vexmor
