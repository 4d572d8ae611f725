//===- tests/log/log_test_helpers.h - Shared by the log tests ---*- C++ -*-===//
//
// The system-call table put back after a test replaced some calls, a clock
// the test sets with the writes kept, an output that keeps its rows, a
// pass's account, a field of the summary found by its label, and the CSV's
// rows.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H
#define VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H

#include "log/output/run_output.h"
#include "log/record/pass_account.h"
#include "log/system/posix/system_calls.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

/// The table with a clock that stands where the test sets it, a counter of
/// 2500 ticks a microsecond read where the clock stands, and the writes
/// kept; put back at the end.
struct FakeClock {
  FakeClock() {
    Now = 0;
    Written.clear();
    log::System().ClockGettime = [](clockid_t, timespec *Out) {
      Out->tv_sec = Now / log::NanosecondsPerSecond;
      Out->tv_nsec = Now % log::NanosecondsPerSecond;
      return 0;
    };
    log::System().ReadCounter = [] { return Now * 5 / 2; };
    log::System().Write = [](int, const void *Data, std::size_t Size) {
      Written.append(static_cast<const char *>(Data), Size);
      return static_cast<ssize_t>(Size);
    };
  }

  TableGuard Table;
  static inline std::int64_t Now = 0; ///< nanoseconds
  static inline std::string Written;
};

/// An output that keeps the rows it is given and the end's rate.
class KeptRows final : public log::RunOutput {
public:
  log::Status Pass(const log::PassRow &Row) override {
    Rows.push_back(Row);
    return log::Status::Ok();
  }
  log::Status End(const log::RunEnd &Ended) override {
    EndRate = Ended.CounterMhz;
    return log::Status::Ok();
  }
  std::vector<log::PassRow> Rows;
  double EndRate = 0;
};

/// A pass's switches and migrations.
struct SwitchCounts {
  std::uint64_t Voluntary = 0, Involuntary = 0, Migrations = 0;
};

/// A pass's account of its time's four parts and its counts.
inline log::PassAccount AccountOf(double OnCpu, double Waiting, double Stolen,
                                  double Other, SwitchCounts Counts = {},
                                  int Cpu = -1) {
  log::PassAccount Account;
  Account.OnCpu = OnCpu;
  Account.Waiting = Waiting;
  Account.Stolen = Stolen;
  Account.Other = Other;
  Account.Voluntary = Counts.Voluntary;
  Account.Involuntary = Counts.Involuntary;
  Account.Migrations = Counts.Migrations;
  Account.Cpu = Cpu;
  return Account;
}

/// Text as one word of a shell command line: no test path holds a quote.
inline std::string Quoted(const std::string &Text) { return "'" + Text + "'"; }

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

/// The CSV's lines, each its fields; a line that ends in a comma has an
/// empty last field.
inline std::vector<std::vector<std::string>> CsvRows(const std::string &Text) {
  std::vector<std::vector<std::string>> Rows;
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    Rows.emplace_back();
    std::istringstream Fields(Line);
    std::string Field;
    while (std::getline(Fields, Field, ','))
      Rows.back().push_back(Field);
    if (!Line.empty() && Line.back() == ',')
      Rows.back().emplace_back(); // the last field, empty
  }
  return Rows;
}

/// The CSV's rows after its header, each a map from its column's name to
/// its field.
inline std::vector<std::map<std::string, std::string>>
CsvTable(const std::string &Text) {
  const std::vector<std::vector<std::string>> Rows = CsvRows(Text);
  std::vector<std::map<std::string, std::string>> Table;
  for (std::size_t Row = 1; Row < Rows.size(); ++Row) {
    Table.emplace_back();
    for (std::size_t I = 0; I < Rows[0].size() && I < Rows[Row].size(); ++I)
      Table.back()[Rows[0][I]] = Rows[Row][I];
  }
  return Table;
}

} // namespace vexmor::test

#endif // VEXMOR_TESTS_LOG_LOG_TEST_HELPERS_H
