//===- log/log_system.cpp - What vexmor-log asks of the system ------------===//

#include "log/log_system.h"

#include "timer/counter/time_stamp_counter.h"

#include <cerrno>
#include <cpuid.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vexmor::log {
namespace {

volatile std::sig_atomic_t Stops = 0;

void OnStop(int) {
  if (Stops > 0)
    _exit(130); // the second Ctrl+C: at once
  Stops = 1;
}

} // namespace

ClockReading ReadClocks() {
  timespec Now{};
  const std::int64_t Before = ReadTimeStampCounter();
  clock_gettime(CLOCK_MONOTONIC_RAW, &Now);
  const std::int64_t After = ReadTimeStampCounter();
  return {Before + (After - Before) / 2,
          static_cast<std::int64_t>(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec};
}

void Sleep(int Milliseconds) {
  timespec Wait{Milliseconds / 1000, (Milliseconds % 1000) * 1'000'000L};
  while (nanosleep(&Wait, &Wait) != 0 && errno == EINTR && !StopAsked()) {
  }
}

void InstallStopHandlers() {
  struct sigaction Action = {};
  Action.sa_handler = OnStop;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = 0; // no SA_RESTART: a blocked read returns
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
  // A reader of the CSV gone is a write error, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopAsked() { return Stops > 0; }

ReadResult ReadInput(char *Buffer, std::size_t Size, std::size_t &Read) {
  for (;;) {
    const ssize_t Count = read(0, Buffer, Size);
    if (Count > 0) {
      Read = static_cast<std::size_t>(Count);
      return ReadResult::Data;
    }
    if (Count == 0)
      return ReadResult::End;
    if (errno != EINTR)
      return ReadResult::Failed;
    if (StopAsked())
      return ReadResult::Stopped;
  }
}

bool IsTerminal(int Descriptor) { return isatty(Descriptor) == 1; }

std::string ProcessorBrand() {
  // Three leaves of four registers, 48 characters in all.
  unsigned Registers[3][4] = {};
  unsigned Highest = 0, Unused = 0;
  if (!__get_cpuid(0x80000000, &Highest, &Unused, &Unused, &Unused) ||
      Highest < 0x80000004)
    return "an unnamed processor";
  for (unsigned Leaf = 0; Leaf < 3; ++Leaf) {
    unsigned *Four = Registers[Leaf];
    __get_cpuid(0x80000002 + Leaf, &Four[0], &Four[1], &Four[2], &Four[3]);
  }
  char Brand[sizeof Registers + 1] = {};
  std::memcpy(Brand, Registers, sizeof Registers);
  std::string Text(Brand);
  const auto First = Text.find_first_not_of(' ');
  const auto Last = Text.find_last_not_of(' ');
  return First == std::string::npos ? "an unnamed processor"
                                    : Text.substr(First, Last - First + 1);
}

std::string DateNow() {
  const std::time_t Now = std::time(nullptr);
  std::tm Utc{};
  gmtime_r(&Now, &Utc);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M UTC", &Utc);
  return Text;
}

std::string WriteWholeFile(const std::string &Path, const std::string &Text) {
  const std::string Temporary = Path + ".part";
  std::FILE *File = std::fopen(Temporary.c_str(), "wb");
  if (!File)
    return Temporary + ": " + std::strerror(errno);
  const bool Written =
      std::fwrite(Text.data(), 1, Text.size(), File) == Text.size();
  const int WriteError = errno;
  if (std::fclose(File) != 0 || !Written) {
    std::remove(Temporary.c_str());
    return Temporary + ": " + std::strerror(Written ? errno : WriteError);
  }
  if (std::rename(Temporary.c_str(), Path.c_str()) != 0) {
    const int Error = errno;
    std::remove(Temporary.c_str());
    return Path + ": " + std::strerror(Error);
  }
  return "";
}

} // namespace vexmor::log
