//===- log/system/win32/standard_streams.cpp - Input and the console ------===//

#include "log/system/log_system.h"
#include "log/system/stop_signal.h"
#include "log/system/win32/system_calls.h"

#include <algorithm>

#include <fcntl.h>

namespace vexmor::log {
namespace {

/// How often a pipe is looked at while nothing has come: a console's stop
/// is seen within it.
constexpr std::int64_t PipeLookNanoseconds = 10'000'000;

/// The console's width as last read; a change is found by reading again.
std::size_t LastWidth = 0;

std::size_t WidthOf(int Descriptor) {
  CONSOLE_SCREEN_BUFFER_INFO Info{};
  if (!System().GetConsoleScreenBufferInfo(HandleOf(Descriptor), &Info))
    return 0;
  const int Width = Info.srWindow.Right - Info.srWindow.Left + 1;
  return Width > 0 ? static_cast<std::size_t>(Width) : 0;
}

} // namespace

bool IsTerminal(int Descriptor) {
  HANDLE Handle = HandleOf(Descriptor);
  DWORD Mode = 0;
  return System().GetFileType(Handle) == FILE_TYPE_CHAR &&
         System().GetConsoleMode(Handle, &Mode);
}

TerminalAbilities AskTerminal(int Descriptor) {
  // A console runs terminal sequences once asked to (Windows 10 and
  // later); an older one refuses the mode, or may keep it unset: its
  // answer is read back.
  HANDLE Handle = HandleOf(Descriptor);
  constexpr DWORD Wanted =
      ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT;
  TerminalAbilities Out;
  DWORD Mode = 0;
  if (System().GetConsoleMode(Handle, &Mode) &&
      System().SetConsoleMode(Handle, Mode | Wanted) &&
      System().GetConsoleMode(Handle, &Mode))
    Out.Sequences = (Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  // The console shows bytes by its output code page, whatever LANG says.
  Out.Utf8 = System().GetConsoleOutputCP() == CP_UTF8;
  return Out;
}

std::size_t FollowTerminalWidth(int Descriptor) {
  LastWidth = WidthOf(Descriptor);
  return LastWidth;
}

std::optional<std::size_t> TerminalWidthChange(int Descriptor) {
  const std::size_t Width = WidthOf(Descriptor);
  if (Width == LastWidth)
    return std::nullopt;
  LastWidth = Width;
  return Width;
}

std::string ProgramPath(const char *Argv0) {
  wchar_t Self[MAX_PATH] = {};
  const DWORD Length =
      System().GetModuleFileName(nullptr, Self, sizeof Self / sizeof Self[0]);
  if (Length == 0 || Length >= MAX_PATH)
    return Argv0 ? Argv0 : "";
  return Utf8Of(std::wstring_view(Self, Length));
}

Status OpenInput(const std::string &Path, int &Descriptor) {
  HANDLE File = System().CreateFile(
      WideOf(Path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    return ErrnoFailure("cannot read " + Path,
                        static_cast<int>(System().GetLastError()));
  Descriptor = System().DescriptorOf(File, _O_RDONLY | _O_BINARY);
  if (Descriptor >= 0)
    return Status::Ok();
  System().CloseHandle(File);
  return ErrnoFailure("cannot read " + Path, ERROR_TOO_MANY_OPEN_FILES);
}

void CloseInput(int Descriptor) { System().CloseDescriptor(Descriptor); }

bool IsRegularFile(int Descriptor) {
  return System().GetFileType(HandleOf(Descriptor)) == FILE_TYPE_DISK;
}

bool WaitForInput(int Descriptor, std::int64_t Nanoseconds) {
  // Only a pipe can be waited on here; a file or a console is read.
  HANDLE Handle = HandleOf(Descriptor);
  if (System().GetFileType(Handle) != FILE_TYPE_PIPE)
    return true;
  const std::int64_t End = ClockNanoseconds(Clock::Monotonic) + Nanoseconds;
  for (;;) {
    DWORD Available = 0;
    if (!System().PeekNamedPipe(Handle, nullptr, 0, nullptr, &Available,
                                nullptr) ||
        Available > 0 || StopAsked())
      return true; // the read says which
    const std::int64_t Left = End - ClockNanoseconds(Clock::Monotonic);
    if (Left <= 0)
      return false;
    System().Sleep(static_cast<DWORD>(
        (std::min(Left, PipeLookNanoseconds) + 999'999) / 1'000'000));
  }
}

InputRead ReadInput(int Descriptor, char *Buffer, std::size_t Size) {
  InputRead Out;
  DWORD Count = 0;
  if (System().ReadFile(
          HandleOf(Descriptor), Buffer,
          static_cast<DWORD>(std::min<std::size_t>(Size, 1 << 30)), &Count,
          nullptr)) {
    Out.Count = Count;
    return Out;
  }
  const DWORD Error = System().GetLastError();
  // A pipe whose writer has closed it: its end.
  if (Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF)
    return Out;
  Out.Interrupted = Error == ERROR_OPERATION_ABORTED;
  Out.Error = Out.Interrupted ? 0 : static_cast<int>(Error);
  return Out;
}

} // namespace vexmor::log
