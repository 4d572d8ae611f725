//===- log/fixed_text.cpp - vexmor-log's own numbers as text --------------===//

#include "log/fixed_text.h"

#include <charconv>
#include <cmath>

namespace vexmor::log {
namespace {

/// Room for any double in fixed notation with up to 17 decimals.
constexpr std::size_t MaxFixedLength = 309 + 1 + 1 + 17;

} // namespace

std::string FixedText(double Value, int Decimals) {
  if (!std::isfinite(Value))
    return "";
  char Text[MaxFixedLength];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Value,
                                    std::chars_format::fixed, Decimals);
  return Result.ec == std::errc() ? std::string(Text, Result.ptr) : "";
}

std::string ShortestText(double Value) {
  char Text[MaxFixedLength];
  const auto Result =
      std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::fixed);
  return std::string(Text, Result.ptr);
}

} // namespace vexmor::log
