//===- log/system/log_system.cpp - What both sides share ------------------===//

#include "log/system/log_system.h"

namespace vexmor::log {

Status WriteText(int Descriptor, std::string_view Text,
                 std::string_view Doing) {
  const WriteResult Wrote = WriteAll(Descriptor, Text.data(), Text.size());
  // Bytes written before a failure are not reported; the error number becomes "Doing: the system's
  // text".
  return Wrote.Error == 0 ? Status::Ok() : ErrnoFailure(Doing, Wrote.Error);
}

void SayOnError(std::string_view Sentence, std::string_view Prefix) {
  // The whole line is built first so it goes to standard error in one WriteAll call.
  const std::string Line = std::string(Prefix) + std::string(Sentence) + "\n";
  (void)WriteAll(2, Line.data(), Line.size());
}

Status ErrnoFailure(std::string_view Doing, int Errno) {
  return Status::Failed(std::string(Doing) + ": " + ErrnoText(Errno));
}

} // namespace vexmor::log
