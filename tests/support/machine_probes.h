//===- tests/support/machine_probes.h - What the machine has ----*- C++ -*-===//
//
// Some tests need a facility that not every machine has: a kernel that runs
// 32-bit x86 programs (32-bit Wine is one), a kernel that can bar the
// time-stamp counter, pseudo-terminals. A probe finds out by trying the
// facility in a child process, once per test program, and a test that needs
// it skips, naming what is missing and how the probe saw it. The probe alone
// decides: a test whose facility is there runs, and fails on any wrong
// result.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_SUPPORT_MACHINE_PROBES_H
#define VEXMOR_TESTS_SUPPORT_MACHINE_PROBES_H

#include <optional>
#include <string>

namespace vexmor::test {

/// What a probe found missing, in one line ("this kernel runs no 32-bit
/// programs (Exec format error)"); nullopt when the facility is there.
using Missing = std::optional<std::string>;

/// Runs a static 32-bit x86 program that only exits.
const Missing &MissingThirtyTwoBitPrograms();

/// Bars the counter with prctl(PR_SET_TSC, PR_TSC_SIGSEGV), then reads it:
/// the read must fault.
const Missing &MissingCounterBar();

/// Opens a pseudo-terminal pair.
const Missing &MissingPseudoTerminals();

/// Runs tmux -V: tmux, a real terminal that tests can size and read back.
const Missing &MissingTmux();

} // namespace vexmor::test

/// Skips the running test when the machine lacks the facility Probe looks
/// for, with the probe's line as the reason. In a test body or a fixture's
/// SetUp.
#define VEXMOR_SKIP_IF_MISSING(Probe)                                          \
  if (const ::vexmor::test::Missing &Lack = (Probe))                           \
  GTEST_SKIP() << *Lack

#endif // VEXMOR_TESTS_SUPPORT_MACHINE_PROBES_H
