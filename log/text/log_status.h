//===- log/text/log_status.h - How log/ says a failure ----------*- C++ -*-===//
//
// The one way log/ reports a failure: a Status that is either fine or
// carries the sentence the user reads ("cannot write run.csv: No space left
// on device"). Callers must look at it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_TEXT_LOG_STATUS_H
#define VEXMOR_LOG_TEXT_LOG_STATUS_H

#include <string>
#include <string_view>
#include <utility>

namespace vexmor::log {

class [[nodiscard]] Status {
public:
  static Status Ok() { return Status(); }
  static Status Failed(std::string Sentence) {
    Status Out;
    Out.Bad = true;
    Out.Sentence = std::move(Sentence);
    return Out;
  }
  bool IsOk() const { return !Bad; }
  /// What failed; empty when nothing did.
  const std::string &Text() const { return Sentence; }

private:
  bool Bad = false;
  std::string Sentence;
};

/// The system's text for an error number it gave: strerror's for errno on
/// POSIX, FormatMessage's for GetLastError on Windows.
std::string ErrnoText(int Errno);

/// "Doing: the system's text for Errno".
Status ErrnoFailure(std::string_view Doing, int Errno);

} // namespace vexmor::log

#endif // VEXMOR_LOG_TEXT_LOG_STATUS_H
