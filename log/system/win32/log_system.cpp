//===- log/system/win32/log_system.cpp - The calls of Windows -------------===//

#include "log/system/win32/system_calls.h"

#include "log/system/stop_signal.h"
#include "log/text/log_status.h"

// winnt.h makes ReadTimeStampCounter a macro of its own; the timer's
// function of that name is meant.
#undef ReadTimeStampCounter
#include "time_stamp_counter.h"

#include <algorithm>
#include <bcrypt.h>
#include <cpuid.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace vexmor::log {
namespace {

HANDLE HandleOfDescriptor(int Descriptor) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime's own type
  return reinterpret_cast<HANDLE>(_get_osfhandle(Descriptor));
}
int DescriptorOfHandle(HANDLE Handle, int Flags) {
  return _open_osfhandle(reinterpret_cast<std::intptr_t>(Handle), Flags);
}
long RandomBytes(void *Buffer, unsigned long Size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(Buffer), Size,
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG);
}
std::int64_t CounterRead() { return ReadTimeStampCounter(); }
int CpuidOf(unsigned Leaf, unsigned Out[4]) {
  return __get_cpuid(Leaf, &Out[0], &Out[1], &Out[2], &Out[3]);
}

/// 100-ns intervals from 1601 to 1970, both UTC.
constexpr std::int64_t UnixEpochInFileTime = 116'444'736'000'000'000;

/// Count ticks of a counter at Frequency, in nanoseconds, without
/// overflow for a counter running a century.
std::int64_t NanosecondsOfCount(std::int64_t Count, std::int64_t Frequency) {
  return Count / Frequency * NanosecondsPerSecond +
         Count % Frequency * NanosecondsPerSecond / Frequency;
}

} // namespace

// Filled by name, in the fields' order, as the POSIX side's. Made on
// first use, not by a static constructor: the address of a function
// imported from a DLL is no constant to clang.
const SystemCalls &RealSystem() {
  static const SystemCalls Real = {
      .HandleOf = HandleOfDescriptor,
      .DescriptorOf = DescriptorOfHandle,
      .CloseDescriptor = _close,
      .CreateFile = CreateFileW,
      .WriteFile = WriteFile,
      .ReadFile = ReadFile,
      .CloseHandle = CloseHandle,
      .GetFileType = GetFileType,
      .GetFileInformationByHandle = GetFileInformationByHandle,
      .GetFileAttributes = GetFileAttributesW,
      .FlushFileBuffers = FlushFileBuffers,
      .SetFilePointerEx = SetFilePointerEx,
      .SetEndOfFile = SetEndOfFile,
      .MoveFileEx = MoveFileExW,
      .DeleteFile = DeleteFileW,
      .SetFileInformationByHandle = SetFileInformationByHandle,
      .FindFirstFile = FindFirstFileW,
      .FindNextFile = FindNextFileW,
      .FindClose = FindClose,
      .GetSecurityInfo = GetSecurityInfo,
      .OpenProcessToken = OpenProcessToken,
      .GetTokenInformation = GetTokenInformation,
      .EqualSid = EqualSid,
      .GenRandom = RandomBytes,
      .PeekNamedPipe = PeekNamedPipe,
      .GetConsoleMode = GetConsoleMode,
      .SetConsoleMode = SetConsoleMode,
      .GetConsoleScreenBufferInfo = GetConsoleScreenBufferInfo,
      .GetConsoleOutputCP = GetConsoleOutputCP,
      .SetConsoleCtrlHandler = SetConsoleCtrlHandler,
      .ExitProcess = ExitProcess,
      .CreatePipe = CreatePipe,
      .SetHandleInformation = SetHandleInformation,
      .CreateProcess = CreateProcessW,
      .CreateJobObject = CreateJobObjectW,
      .SetInformationJobObject = SetInformationJobObject,
      .AssignProcessToJobObject = AssignProcessToJobObject,
      .ResumeThread = ResumeThread,
      .TerminateJobObject = TerminateJobObject,
      .TerminateProcess = TerminateProcess,
      .WaitForSingleObject = WaitForSingleObject,
      .GetExitCodeProcess = GetExitCodeProcess,
      .GenerateConsoleCtrlEvent = GenerateConsoleCtrlEvent,
      .GetModuleFileName = GetModuleFileNameW,
      .OpenProcess = OpenProcess,
      .QueryProcessCycleTime = QueryProcessCycleTime,
      .GetProcessAffinityMask = GetProcessAffinityMask,
      .QuerySystemInformation = NtQuerySystemInformation,
      .ErrorOfStatus = RtlNtStatusToDosError,
      .GetCurrentThreadId = GetCurrentThreadId,
      .GetCommandLine = GetCommandLineW,
      .CommandLineToArgv = CommandLineToArgvW,
      .LocalFree = LocalFree,
      .QueryPerformanceCounter = QueryPerformanceCounter,
      .QueryPerformanceFrequency = QueryPerformanceFrequency,
      .SystemTime = GetSystemTimePreciseAsFileTime,
      .Sleep = Sleep,
      .ReadCounter = CounterRead,
      .GetComputerNameEx = GetComputerNameExW,
      .Cpuid = CpuidOf,
      .GetLastError = GetLastError,
  };
  return Real;
}

SystemCalls &System() {
  static SystemCalls InUse = RealSystem();
  return InUse;
}

std::wstring WideOf(std::string_view Text) {
  if (Text.empty())
    return {};
  const int Size = static_cast<int>(Text.size());
  const int Length =
      MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, nullptr, 0);
  std::wstring Out(static_cast<std::size_t>(Length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, Out.data(), Length);
  return Out;
}

std::string Utf8Of(std::wstring_view Text) {
  if (Text.empty())
    return {};
  const int Size = static_cast<int>(Text.size());
  const int Length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr,
                                         0, nullptr, nullptr);
  std::string Out(static_cast<std::size_t>(Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Out.data(), Length,
                      nullptr, nullptr);
  return Out;
}

HANDLE HandleOf(int Descriptor) {
  HANDLE Handle = System().HandleOf(Descriptor);
  // The runtime's -2: a standard descriptor with no handle beneath it.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return Handle == reinterpret_cast<HANDLE>(-2) ? INVALID_HANDLE_VALUE : Handle;
}

std::int64_t ClockNanoseconds(Clock Which) {
  if (Which == Clock::Wall) {
    FILETIME Now{};
    System().SystemTime(&Now);
    const auto Intervals = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(Now.dwHighDateTime) << 32) |
        Now.dwLowDateTime);
    return (Intervals - UnixEpochInFileTime) * 100;
  }
  // The performance counter serves both: Windows does not slew it.
  LARGE_INTEGER Count{}, Frequency{};
  if (!System().QueryPerformanceCounter(&Count) ||
      !System().QueryPerformanceFrequency(&Frequency) ||
      Frequency.QuadPart <= 0)
    return 0;
  return NanosecondsOfCount(Count.QuadPart, Frequency.QuadPart);
}

std::string_view RawClockName() { return "QueryPerformanceCounter"; }

// cmd's start takes a mask of CPUs in hexadecimal: 4 is CPU 2.
std::string_view PinCommand() { return "start /affinity 4 for CPU 2"; }

std::int64_t CounterNow() { return System().ReadCounter(); }

void SleepUnlessStopped(std::int64_t Nanoseconds) {
  // In steps, as a console's stop comes on a thread of its own.
  constexpr std::int64_t Step = 10'000'000;
  const std::int64_t End = ClockNanoseconds(Clock::Monotonic) + Nanoseconds;
  for (std::int64_t Left = Nanoseconds; Left > 0 && !StopAsked();
       Left = End - ClockNanoseconds(Clock::Monotonic))
    System().Sleep(
        static_cast<DWORD>((std::min(Left, Step) + 999'999) / 1'000'000));
}

WriteResult WriteAll(int Descriptor, const void *Data, std::size_t Size) {
  WriteResult Out;
  HANDLE To = HandleOf(Descriptor);
  const auto *Bytes = static_cast<const char *>(Data);
  while (Out.Written < Size) {
    constexpr std::size_t MostAtOnce = 1 << 30;
    DWORD Count = 0;
    if (!System().WriteFile(
            To, Bytes + Out.Written,
            static_cast<DWORD>(std::min(Size - Out.Written, MostAtOnce)),
            &Count, nullptr)) {
      Out.Error = static_cast<int>(System().GetLastError());
      break;
    }
    if (Count == 0) {
      Out.Error = ERROR_WRITE_FAULT; // no progress
      break;
    }
    Out.Written += Count;
  }
  return Out;
}

std::string ErrnoText(int Errno) {
  wchar_t Text[512] = {};
  const DWORD Length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(Errno), 0, Text,
                     sizeof Text / sizeof Text[0], nullptr);
  std::string Out = Utf8Of(std::wstring_view(Text, Length));
  // As strerror's: no line end, no full stop.
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r' ||
                          Out.back() == ' ' || Out.back() == '.'))
    Out.pop_back();
  return Out.empty() ? "error " + std::to_string(Errno) : Out;
}

std::string HostName() {
  wchar_t Name[256] = {};
  DWORD Size = sizeof Name / sizeof Name[0];
  if (!System().GetComputerNameEx(ComputerNameDnsHostname, Name, &Size))
    return "";
  return Utf8Of(std::wstring_view(Name, Size));
}

bool Cpuid(unsigned Leaf, unsigned Out[4]) {
  return System().Cpuid(Leaf, Out) != 0;
}

std::vector<std::string> ProgramArguments(int Argc, char **Argv) {
  int Count = 0;
  LPWSTR *Wide = System().CommandLineToArgv(System().GetCommandLine(), &Count);
  if (!Wide) // out of memory: the runtime's, as they are
    return {Argv + std::min(Argc, 1), Argv + Argc};
  std::vector<std::string> Out;
  for (int Index = 1; Index < Count; ++Index)
    Out.push_back(Utf8Of(Wide[Index]));
  System().LocalFree(static_cast<HLOCAL>(Wide));
  return Out;
}

void HoldStandardDescriptors() {
  // A descriptor the runtime did not open at start is taken by NUL, read
  // only, so that no file of ours becomes standard output or error.
  for (int Descriptor = 0; Descriptor <= 2; ++Descriptor) {
    if (HandleOf(Descriptor) != INVALID_HANDLE_VALUE)
      continue;
    HANDLE Null = System().CreateFile(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (Null != INVALID_HANDLE_VALUE &&
        System().DescriptorOf(Null, _O_RDONLY | _O_BINARY) < 0)
      System().CloseHandle(Null);
  }
}

} // namespace vexmor::log
