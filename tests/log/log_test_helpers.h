//===- tests/log/log_test_helpers.h - Shared by the log tests ---*- C++ -*-===//
//
// The system-call table put back after a test replaced some calls, and a
// field of the summary found by its label.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H
#define VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H

#include "log/system/posix/system_calls.h"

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

/// The summary's field that starts with Label as it stands: its first
/// line and the lines it goes on in (16 blanks first), each with its line
/// feed; empty when there is none.
inline std::string SummaryBlock(const std::string &Summary,
                                const std::string &Label) {
  constexpr std::size_t LabelColumns = 16;
  std::istringstream Lines(Summary);
  std::string Line, Block;
  while (std::getline(Lines, Line)) {
    const bool Continued = Line.size() > LabelColumns &&
                           Line.find_first_not_of(' ') == LabelColumns;
    if (!Block.empty() && !Continued)
      break;
    if (!Block.empty() || Line.rfind(Label, 0) == 0)
      Block.append(Line).push_back('\n');
  }
  return Block;
}

/// The same field as one line: its lines after the first each after a
/// blank in place of the line feed and the 16 blanks, which gives back a
/// sentence the summary wrapped; empty when there is none.
inline std::string SummaryLine(const std::string &Summary,
                               const std::string &Label) {
  std::istringstream Lines(SummaryBlock(Summary, Label));
  std::string Line, Joined;
  while (std::getline(Lines, Line)) {
    if (!Joined.empty())
      Joined.push_back(' ');
    Joined.append(Line, Joined.empty() ? 0 : Line.find_first_not_of(' '),
                  std::string::npos);
  }
  return Joined;
}

} // namespace vexmor::test

#endif // VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H
