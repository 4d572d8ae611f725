//===- tests/support/symbols.cpp - Where a function lies ------------------===//

#include "symbols.h"

#include "child_process.h"

#include <sstream>

namespace vexmor::test {

// Runs nm with demangled names and sizes, then takes the first T or t symbol whose name begins
// with Name, so a prefix such as "vexmor::MainBlock" also matches any longer name that shares it;
// both numbers are read as hexadecimal.
std::optional<SymbolRange> FindFunction(const std::string &Binary,
                                        const std::string &Name) {
  const std::string Command =
      std::string(VEXMOR_NM) + " -C --defined-only -S '" + Binary + "'";
  std::istringstream Lines(CommandOutput(Command));
  std::string Line;
  while (std::getline(Lines, Line)) {
    // "0000000000001170 0000000000000123 T vexmor::MainBlock()"
    std::istringstream Fields(Line);
    std::string Value, Size, Type;
    // Lines without a size field, or with another symbol type, are skipped.
    if (!(Fields >> Value >> Size >> Type) || (Type != "T" && Type != "t"))
      continue;
    std::string Symbol;
    // The rest of the line, spaces included, is the demangled name with its parameter list.
    std::getline(Fields >> std::ws, Symbol);
    if (Symbol.rfind(Name, 0) == 0)
      return SymbolRange{std::stoull(Value, nullptr, 16),
                         std::stoull(Size, nullptr, 16)};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> FindImageBase(const std::string &Objdump,
                                           const std::string &Binary) {
  // "ImageBase\t\t0000000140000000", in hexadecimal.
  std::istringstream Lines(CommandOutput(Objdump + " -p '" + Binary + "'"));
  std::string Field, Value;
  // The word after the first "ImageBase" is the base, read as hexadecimal.
  while (Lines >> Field)
    if (Field == "ImageBase" && Lines >> Value)
      return std::stoull(Value, nullptr, 16);
  return std::nullopt;
}

std::optional<SymbolRange> FindImageFunction(const std::string &Nm,
                                             const std::string &Objdump,
                                             const std::string &Binary,
                                             const std::string &Name) {
  const std::optional<std::uint64_t> ImageBase = FindImageBase(Objdump, Binary);
  if (!ImageBase)
    return std::nullopt;
  // Sorted by address: "00403340 T vexmor::AverageFigure(long long, long
  // long)".
  const std::string Command = Nm + " -C -n --defined-only '" + Binary + "'";
  std::optional<std::uint64_t> Start;
  std::istringstream Lines(CommandOutput(Command));
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::istringstream Fields(Line);
    std::string Value, Type, Symbol;
    if (!(Fields >> Value >> Type))
      continue;
    std::getline(Fields >> std::ws, Symbol);
    if (Type != "T" && Type != "t")
      continue;
    const std::uint64_t Address = std::stoull(Value, nullptr, 16);
    // A function ends at the next text symbol above its start, and a symbol at the same address is
    // passed over; for example, start 0x403340, next 0x4033a0 and base 0x400000 give Start 0x3340
    // and Size 0x60.
    if (Start && Address > *Start)
      return SymbolRange{*Start - *ImageBase, Address - *Start};
    if (!Start && Symbol.rfind(Name, 0) == 0)
      Start = Address;
  }
  // Also reached when the named function is the last text symbol, with nothing after it to end it.
  return std::nullopt;
}

} // namespace vexmor::test
