//===- tests/meter/recording_console.cpp - Standard output, recorded ------===//

#include "recording_console.h"

#include "meter/output_stream.h"

namespace vexmor {

namespace test {

// Shared by the functions below and by the tests, which set its fields before acting and read them
// afterwards.
RecordingConsole Console;

void ResetOutputAndConsole() {
  // The stream state is reset as well, so an open handle or held bytes never carry from one case
  // into the next.
  OutputStream = OutputStreamState{};
  PendingIoError = 0;
  Console = RecordingConsole{};
}

std::string RecordingConsole::AllBytes() const {
  std::string All;
  for (const std::string &Write : Writes)
    All += Write;
  return All;
}

} // namespace test

constexpr OutputHandle RecordedHandle = 1;

OutputHandle StandardOutputHandle() {
  // Counted before the result is chosen, so failed opens count too.
  ++test::Console.Opens;
  return test::Console.HasStandardOutput ? RecordedHandle : InvalidOutputHandle;
}

OutputHandle StandardErrorHandle() { return InvalidOutputHandle; }

HandleKind QueryHandleKind(OutputHandle) { return test::Console.Kind; }

std::int32_t WriteToHandle(OutputHandle Handle, const char *Bytes,
                           std::uint32_t Count) {
  // 6 is returned for any handle other than the one StandardOutputHandle gives out.
  if (Handle != RecordedHandle)
    return 6; // not a handle the stream was given
  // The write is recorded before its result is taken, so failed writes also appear in Writes.
  test::Console.Writes.emplace_back(Bytes, Count);
  if (test::Console.WriteResults.empty())
    return 0;
  const std::int32_t Result = test::Console.WriteResults.front();
  test::Console.WriteResults.pop_front();
  return Result;
}

void CloseOutputHandle(OutputHandle) { ++test::Console.Closes; }

// Leaves the bytes as they are, so Writes holds exactly what the stream passed.
void ConvertToConsoleCodePage(char *, std::uint32_t) {}

} // namespace vexmor
