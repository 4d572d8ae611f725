//===- tests/log/log_test_helpers.h - Shared by the log tests ---*- C++ -*-===//
//
// The system-call table put back after a test replaced some calls, and a
// line of the summary found by its label.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H
#define VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H

#include "log/log_system.h"

#include <sstream>
#include <string>

namespace vexmor::test {

/// Puts the system-call table back as it was when the guard was made.
class TableGuard {
public:
  TableGuard() : Saved(log::System()) {}
  ~TableGuard() { log::System() = Saved; }
  TableGuard(const TableGuard &) = delete;
  TableGuard &operator=(const TableGuard &) = delete;

private:
  log::SystemCalls Saved;
};

/// The summary's line that starts with Label; empty when there is none.
inline std::string SummaryLine(const std::string &Summary,
                               const std::string &Label) {
  std::istringstream Lines(Summary);
  std::string Line;
  while (std::getline(Lines, Line))
    if (Line.rfind(Label, 0) == 0)
      return Line;
  return "";
}

} // namespace vexmor::test

#endif // VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H
