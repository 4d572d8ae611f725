//===- tests/support/report_checks.h - Checking output ----------*- C++ -*-===//

#ifndef VEXMOR_TESTS_SUPPORT_REPORT_CHECKS_H
#define VEXMOR_TESTS_SUPPORT_REPORT_CHECKS_H

#include "child_process.h"
#include "report_patterns.h"
#include "symbols.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace vexmor::test {

/// Checks output made of the start-up lines and whole status lines; the
/// last status line may be cut off where the output stopped.
inline void ExpectWellFormed(const std::string &Bytes, bool LastMayBePartial) {
  const auto Start = StartUpLinesEnd(Bytes);
  ASSERT_NE(Start, std::string::npos) << Bytes;
  const auto Lines = SplitStatusLines(Bytes.substr(Start));
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    const bool Last = I + 1 == Lines.size();
    if (Last && LastMayBePartial && Lines[I].back() != '\r')
      continue;
    EXPECT_TRUE(std::regex_match(Lines[I], StatusLinePattern))
        << "line " << I << ": " << Lines[I];
  }
}

/// The file name of Path: how a report names its module.
inline std::string FileName(const std::string &Path) {
  return Path.substr(Path.find_last_of("/\\") + 1);
}

/// Where a function lies in a built program: FindFunction for the Linux
/// programs, a Windows build's own lookup for its programs.
using FunctionLookup = std::optional<SymbolRange> (*)(
    const std::string &Binary, const std::string &Function);

/// Expects the run to end with exit code 1 and one report of ClassName with
/// Message, whose module is Binary's file and whose address lies in the
/// function Function of Binary, as Lookup finds it.
inline void ExpectReport(const ChildResult &Run, const std::string &Binary,
                         const std::string &ClassName,
                         const std::string &Message,
                         const std::string &Function,
                         FunctionLookup Lookup = FindFunction) {
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Signal, 0);
  const auto Parsed = ParseReport(Run.Stderr);
  ASSERT_TRUE(Parsed) << "not one report: " << Run.Stderr;
  EXPECT_EQ(Parsed->ClassName, ClassName);
  EXPECT_EQ(Parsed->Module, FileName(Binary));
  EXPECT_EQ(Parsed->Message, Message);
  const auto Range = Lookup(Binary, Function);
  ASSERT_TRUE(Range) << Function << " not found in " << Binary;
  EXPECT_TRUE(Range->Contains(Parsed->Offset))
      << std::hex << Parsed->Offset << " is not in " << Function;
}

} // namespace vexmor::test

#endif // VEXMOR_TESTS_SUPPORT_REPORT_CHECKS_H
