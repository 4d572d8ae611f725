//===- log/system/posix/kernel_text.h - The kernel's text files -*- C++ -*-===//
//
// The accounts read the kernel's text files (procfs, sysfs) pass after
// pass: whole, through the system table, and their numbers taken only as
// the kernel writes them, decimal with nothing around them.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_KERNEL_TEXT_H
#define VEXMOR_LOG_SYSTEM_KERNEL_TEXT_H

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vexmor::log {

/// The longest kernel text file read: /proc/stat of a machine with
/// thousands of CPUs stays well within it.
inline constexpr std::size_t MostKernelText = std::size_t{16} << 20;

/// Reads all of a kernel's text file into Into, whose room is kept for the
/// next reading; false when it cannot be opened or read, or is longer than
/// MostKernelText.
bool ReadKernelText(const char *Path, std::string &Into);

/// The same from an open descriptor, read again from its start: the kernel
/// makes the text anew.
bool ReadKernelTextAgain(int Descriptor, std::string &Into);

/// Takes a decimal number from Text's start.
template <typename Number>
bool TakeNumber(std::string_view &Text, Number &Out) {
  const auto [End, Error] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Out);
  if (Error != std::errc())
    return false;
  Text.remove_prefix(static_cast<std::size_t>(End - Text.data()));
  return true;
}

/// Takes Expected from Text's start, if it stands there.
inline bool TakeText(std::string_view &Text, std::string_view Expected) {
  if (!Text.starts_with(Expected))
    return false;
  Text.remove_prefix(Expected.size());
  return true;
}

/// The one number a file holds, a line feed after it or not.
template <typename Number>
std::optional<Number> OnlyNumber(std::string_view Text) {
  Number Value{};
  if (!TakeNumber(Text, Value) || !(Text.empty() || Text == "\n"))
    return std::nullopt;
  return Value;
}

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_KERNEL_TEXT_H
