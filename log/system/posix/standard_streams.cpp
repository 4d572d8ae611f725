//===- log/system/posix/standard_streams.cpp - Input and the terminal -----===//

#include "log/system/log_system.h"
#include "log/system/posix/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace vexmor::log {
namespace {

volatile std::sig_atomic_t Resized = 0;

void OnResize(int) { Resized = 1; }

std::size_t WidthOf(int Descriptor) {
  winsize Size = {};
  return System().WindowSize(Descriptor, &Size) == 0 ? Size.ws_col : 0;
}

} // namespace

std::vector<std::string> ProgramArguments(int Argc, char **Argv) {
  return {Argv + std::min(Argc, 1), Argv + Argc};
}

std::string ProgramPath(const char *Argv0) {
  const std::string_view Typed = Argv0 ? Argv0 : "";
  if (Typed.find('/') == std::string_view::npos)
    return std::string(Typed);
  char Path[4096];
  const ssize_t Length =
      System().ReadLink("/proc/self/exe", Path, sizeof Path - 1);
  if (Length <= 0 || static_cast<std::size_t>(Length) >= sizeof Path - 1)
    return std::string(Typed);
  return std::string(Path, static_cast<std::size_t>(Length));
}

Status OpenInput(const std::string &Path, int &Descriptor) {
  Descriptor = System().Open(Path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  return Descriptor >= 0 ? Status::Ok()
                         : ErrnoFailure("cannot read " + Path, errno);
}

void CloseInput(int Descriptor) { System().Close(Descriptor); }

void HoldStandardDescriptors() {
  // Read-only, so that writing to a closed one still fails.
  for (int Descriptor = 0; Descriptor <= 2; ++Descriptor)
    if (System().Fcntl(Descriptor, F_GETFD, 0) < 0 && errno == EBADF)
      System().Open("/dev/null", O_RDONLY, 0);
}

bool IsTerminal(int Descriptor) { return System().Isatty(Descriptor) == 1; }

TerminalAbilities AskTerminal(int) {
  // A terminal's kind is its TERM, as terminfo reads it; dumb has no
  // sequences but the carriage return.
  const char *Term = std::getenv("TERM");
  TerminalAbilities Out;
  Out.Sequences = Term && *Term != '\0' && std::string_view(Term) != "dumb";
  return Out;
}

std::size_t FollowTerminalWidth(int Descriptor) {
  struct sigaction Action = {};
  Action.sa_handler = OnResize;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART; // a resize cuts no read short
  System().Sigaction(SIGWINCH, &Action, nullptr);
  Resized = 0;
  return WidthOf(Descriptor);
}

std::optional<std::size_t> TerminalWidthChange(int Descriptor) {
  if (Resized == 0)
    return std::nullopt;
  Resized = 0; // before the read: a resize during it is not lost
  return WidthOf(Descriptor);
}

bool IsRegularFile(int Descriptor) {
  struct stat File {};
  return System().Fstat(Descriptor, &File) == 0 && S_ISREG(File.st_mode);
}

bool WaitForInput(int Descriptor, std::int64_t Nanoseconds) {
  pollfd Look{Descriptor, POLLIN, 0};
  // Rounded up: a wait of 0 ms would spin through the last millisecond.
  const auto Milliseconds = static_cast<int>(
      std::min<std::int64_t>((Nanoseconds + 999'999) / 1'000'000, 60'000));
  return System().Poll(&Look, 1, Milliseconds) != 0;
}

InputRead ReadInput(int Descriptor, char *Buffer, std::size_t Size) {
  const ssize_t Count = System().Read(Descriptor, Buffer, Size);
  InputRead Out;
  if (Count >= 0) {
    Out.Count = static_cast<std::size_t>(Count);
    return Out;
  }
  Out.Interrupted = errno == EINTR;
  Out.Error = Out.Interrupted ? 0 : errno;
  Out.HungUp = errno == EIO;
  return Out;
}

} // namespace vexmor::log
