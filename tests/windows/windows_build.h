//===- tests/windows/windows_build.h - The build under test -----*- C++ -*-===//
//
// The Windows tests are built once for each Windows build, the 32-bit and
// the 64-bit one (VEXMOR_WINDOWS_BITS), and expect the same of both. What
// differs between them, as the tests see it, is here.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_WINDOWS_WINDOWS_BUILD_H
#define VEXMOR_TESTS_WINDOWS_WINDOWS_BUILD_H

#include "support/child_process.h"
#include "support/machine_probes.h"
#include "support/symbols.h"

#include <optional>
#include <string>

namespace vexmor::test {

inline constexpr int WindowsBits = VEXMOR_WINDOWS_BITS;

/// tools/wine-run's option that picks the build's Wine and prefix.
inline constexpr const char *WineMode =
    WindowsBits == 64 ? "--win64" : "--win32";

/// What this machine lacks to run the build under Wine: 32-bit Wine needs
/// a kernel that runs 32-bit programs; 64-bit Wine nothing more than the
/// tests themselves.
inline const Missing &MissingWine() {
  static const Missing Nothing;
  return WindowsBits == 32 ? MissingThirtyTwoBitPrograms() : Nothing;
}

/// The program's stack probe as nm -C names it: i386 symbols lose their
/// leading underscore there.
inline constexpr const char *StackProbeName =
    WindowsBits == 64 ? "___chkstk_ms" : "__chkstk_ms";

/// An absolute address as the program writes it: 8 hexadecimal digits at
/// least, as many as it needs.
inline constexpr const char *AbsoluteAddressPattern = "[0-9A-F]{8,16}";

/// The path a Windows program under Wine knows a file by: Wine's drive Z is
/// the Unix root.
inline std::string WindowsPath(const std::string &UnixPath) {
  std::string Path = "Z:" + UnixPath;
  for (char &C : Path)
    if (C == '/')
      C = '\\';
  return Path;
}

/// A function's place in Binary, one of this build's programs.
inline std::optional<SymbolRange> FindBuildFunction(const std::string &Binary,
                                                    const std::string &Name) {
  return FindImageFunction(VEXMOR_MINGW_NM, VEXMOR_MINGW_OBJDUMP, Binary, Name);
}

} // namespace vexmor::test

#endif // VEXMOR_TESTS_WINDOWS_WINDOWS_BUILD_H
