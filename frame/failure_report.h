//===- frame/failure_report.h - The failure that ends it --------*- C++ -*-===//
//
// A failure that leaves the main block is reported once, on standard error:
//
//   Exception <class> in module <file> at <offset>.CR LF
//   <message>.CR LF
//   CR LF
//
// where <offset> is the failure address less the load address of the module
// holding it, as exactly 8 upper-case hexadecimal digits. When the failure
// report is not installed (start-up has not got that far, or the end has
// begun), the failure becomes a runtime error instead, reported by one line
// on standard output.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_FRAME_FAILURE_REPORT_H
#define VEXMOR_FRAME_FAILURE_REPORT_H

#include "shared/digits.h"
#include "shared/exceptions.h"
#include "shared/message_texts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexmor {

/// Size of the buffer the report is composed in: a message's, for it is
/// formatted like one; longer text is cut.
inline constexpr std::size_t FailureReportSize = MaxMessageLength + 1;

/// Where a failure lies: the file name of the module holding the address and
/// the address's offset in it.
struct FailureLocation {
  const char *ModuleName;
  std::uint32_t Offset;
};

/// The module holding Address; when there is none, the program's own file
/// and the address less 4096 (an address of 0 stays 0).
FailureLocation LocateFailure(std::uintptr_t Address, const char *ModuleName,
                              std::uintptr_t LoadAddress, bool InModule);

/// Fills the report template into Out (FailureReportSize bytes); returns the
/// text's length.
std::size_t ComposeFailureReport(char *Out, const char *ClassName,
                                 const FailureLocation &Where,
                                 const std::string &Message);

/// Hands held output over (raising EInOutError if that fails), then writes
/// the report of Failure to standard error.
void FailureReport(const Exception &Failure);

/// The fallback line's words, its number's field left blank.
inline constexpr std::string_view RuntimeErrorTemplate =
    "Runtime error     at ";

/// Just past the last digit of the fallback line's number.
inline constexpr std::size_t RuntimeErrorNumberEnd = 17;

/// The digits the number's field holds.
inline constexpr std::size_t RuntimeErrorNumberWidth = 3;

// In the template the field's blanks lie between two words, one blank
// either side.
static_assert(RuntimeErrorTemplate.find_last_not_of(' ',
                                                    RuntimeErrorNumberEnd) ==
                  RuntimeErrorNumberEnd - RuntimeErrorNumberWidth - 2 &&
              RuntimeErrorTemplate.find_first_not_of(' ',
                                                     RuntimeErrorNumberEnd) ==
                  RuntimeErrorNumberEnd + 1);

/// Room for the fallback line: its words, the widest address and the zero
/// byte.
inline constexpr std::size_t RuntimeErrorLineSize =
    RuntimeErrorTemplate.size() + MaxDigits + 1;

/// The fallback line: "Runtime error NNN at AAAAAAAA", the number ending just
/// before RuntimeErrorNumberEnd, the address in upper-case hexadecimal, at
/// least 8 digits (a wider address makes the line longer), then a zero byte.
/// Returns the count of bytes including that zero byte.
std::size_t ComposeRuntimeErrorLine(char (&Out)[RuntimeErrorLineSize],
                                    std::uint32_t Number,
                                    std::uintptr_t Address);

/// Hands held output over, then writes the runtime error line and CR LF to
/// standard output, each in one write, past the stream.
void WriteRuntimeErrorLine(std::uint32_t Number, std::uintptr_t Address);

} // namespace vexmor

#endif // VEXMOR_FRAME_FAILURE_REPORT_H
