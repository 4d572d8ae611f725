//===- log/system/win32/system_calls.h - The calls of Windows ---*- C++ -*-===//
//
// vexmor-log's calls of Windows, in one table that tests override entry by
// entry, as the POSIX side's (posix/system_calls.h). A descriptor is the C
// runtime's (0 to 2 are the standard handles); every byte goes through the
// handle beneath it, never through the runtime's text translation. Names
// are UTF-8 in the program and UTF-16 here: the wide calls throughout.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_WIN32_SYSTEM_CALLS_H
#define VEXMOR_LOG_SYSTEM_WIN32_SYSTEM_CALLS_H

#include "log/system/log_system.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

namespace vexmor::log {

struct SystemCalls {
  // Descriptors and their handles.
  /// _get_osfhandle: the handle beneath Descriptor, or INVALID_HANDLE_VALUE.
  HANDLE (*HandleOf)(int Descriptor);
  /// _open_osfhandle: a descriptor that owns Handle; -1 on failure.
  int (*DescriptorOf)(HANDLE Handle, int Flags);
  /// _close: closes the descriptor and its handle.
  int (*CloseDescriptor)(int Descriptor);

  // Files.
  HANDLE(WINAPI *CreateFile)
  (LPCWSTR Name, DWORD Access, DWORD Share, LPSECURITY_ATTRIBUTES Security,
   DWORD Disposition, DWORD Flags, HANDLE Template);
  BOOL(WINAPI *WriteFile)
  (HANDLE File, LPCVOID Data, DWORD Size, LPDWORD Written,
   LPOVERLAPPED Overlapped);
  BOOL(WINAPI *ReadFile)
  (HANDLE File, LPVOID Buffer, DWORD Size, LPDWORD Read,
   LPOVERLAPPED Overlapped);
  BOOL(WINAPI *CloseHandle)(HANDLE Object);
  DWORD(WINAPI *GetFileType)(HANDLE File);
  BOOL(WINAPI *GetFileInformationByHandle)
  (HANDLE File, LPBY_HANDLE_FILE_INFORMATION Out);
  DWORD(WINAPI *GetFileAttributes)(LPCWSTR Name);
  BOOL(WINAPI *FlushFileBuffers)(HANDLE File);
  BOOL(WINAPI *SetFilePointerEx)
  (HANDLE File, LARGE_INTEGER Distance, PLARGE_INTEGER Position, DWORD How);
  BOOL(WINAPI *SetEndOfFile)(HANDLE File);
  BOOL(WINAPI *MoveFileEx)(LPCWSTR From, LPCWSTR To, DWORD Flags);
  BOOL(WINAPI *DeleteFile)(LPCWSTR Name);
  /// SetFileInformationByHandle: an abandoned new file removed through the
  /// handle that found it abandoned (FileDispositionInfo).
  BOOL(WINAPI *SetFileInformationByHandle)
  (HANDLE File, FILE_INFO_BY_HANDLE_CLASS Class, LPVOID Information,
   DWORD Size);
  /// FindFirstFileW, FindNextFileW, FindClose: the names beside a target.
  HANDLE(WINAPI *FindFirstFile)(LPCWSTR Pattern, LPWIN32_FIND_DATAW Out);
  BOOL(WINAPI *FindNextFile)(HANDLE Search, LPWIN32_FIND_DATAW Out);
  BOOL(WINAPI *FindClose)(HANDLE Search);
  /// GetSecurityInfo, OpenProcessToken, GetTokenInformation, EqualSid:
  /// whether an abandoned new file's owner is the one this process gives
  /// the files it makes.
  DWORD(WINAPI *GetSecurityInfo)
  (HANDLE Object, SE_OBJECT_TYPE Type, SECURITY_INFORMATION What, PSID *Owner,
   PSID *Group, PACL *Dacl, PACL *Sacl, PSECURITY_DESCRIPTOR *Descriptor);
  BOOL(WINAPI *OpenProcessToken)(HANDLE Process, DWORD Access, PHANDLE Token);
  BOOL(WINAPI *GetTokenInformation)
  (HANDLE Token, TOKEN_INFORMATION_CLASS Class, LPVOID Out, DWORD Size,
   PDWORD Needed);
  BOOL(WINAPI *EqualSid)(PSID A, PSID B);
  /// Random bytes for names no other user can guess; 0 on success.
  long (*GenRandom)(void *Buffer, unsigned long Size);

  // Pipes and the console.
  BOOL(WINAPI *PeekNamedPipe)
  (HANDLE Pipe, LPVOID Buffer, DWORD Size, LPDWORD Read, LPDWORD Available,
   LPDWORD Left);
  BOOL(WINAPI *GetConsoleMode)(HANDLE Console, LPDWORD Mode);
  BOOL(WINAPI *SetConsoleMode)(HANDLE Console, DWORD Mode);
  BOOL(WINAPI *GetConsoleScreenBufferInfo)
  (HANDLE Console, PCONSOLE_SCREEN_BUFFER_INFO Out);
  /// The code page the console shows output in (CP_UTF8: 65001).
  UINT(WINAPI *GetConsoleOutputCP)();
  BOOL(WINAPI *SetConsoleCtrlHandler)(PHANDLER_ROUTINE Handler, BOOL Add);
  /// ExitProcess: ends the process at once.
  void(WINAPI *ExitProcess)(UINT Status);

  // Running vexmor (--run): a process in a job of its own, its output a
  // pipe.
  BOOL(WINAPI *CreatePipe)
  (PHANDLE Read, PHANDLE Write, LPSECURITY_ATTRIBUTES Security, DWORD Size);
  BOOL(WINAPI *SetHandleInformation)(HANDLE Object, DWORD Mask, DWORD Flags);
  BOOL(WINAPI *CreateProcess)
  (LPCWSTR Program, LPWSTR CommandLine, LPSECURITY_ATTRIBUTES Process,
   LPSECURITY_ATTRIBUTES Thread, BOOL Inherit, DWORD Flags, LPVOID Environment,
   LPCWSTR Folder, LPSTARTUPINFOW Startup, LPPROCESS_INFORMATION Out);
  HANDLE(WINAPI *CreateJobObject)(LPSECURITY_ATTRIBUTES Security, LPCWSTR Name);
  BOOL(WINAPI *SetInformationJobObject)
  (HANDLE Job, JOBOBJECTINFOCLASS Class, LPVOID Information, DWORD Size);
  BOOL(WINAPI *AssignProcessToJobObject)(HANDLE Job, HANDLE Process);
  DWORD(WINAPI *ResumeThread)(HANDLE Thread);
  BOOL(WINAPI *TerminateJobObject)(HANDLE Job, UINT Status);
  BOOL(WINAPI *TerminateProcess)(HANDLE Process, UINT Status);
  DWORD(WINAPI *WaitForSingleObject)(HANDLE Object, DWORD Milliseconds);
  BOOL(WINAPI *GetExitCodeProcess)(HANDLE Process, LPDWORD Status);
  BOOL(WINAPI *GenerateConsoleCtrlEvent)(DWORD Event, DWORD Group);
  DWORD(WINAPI *GetModuleFileName)(HMODULE Module, LPWSTR Name, DWORD Size);

  // The account of a pass (--run): the measured process's figures.
  HANDLE(WINAPI *OpenProcess)(DWORD Access, BOOL Inherit, DWORD Process);
  BOOL(WINAPI *QueryProcessCycleTime)(HANDLE Process, PULONG64 Cycles);
  BOOL(WINAPI *GetProcessAffinityMask)
  (HANDLE Process, PDWORD_PTR Mask, PDWORD_PTR SystemMask);
  /// NtQuerySystemInformation, of ntdll: the processes and their threads.
  NTSTATUS(NTAPI *QuerySystemInformation)
  (SYSTEM_INFORMATION_CLASS Class, PVOID Buffer, ULONG Size, PULONG Needed);
  /// RtlNtStatusToDosError: the Win32 error of an NTSTATUS.
  ULONG(NTAPI *ErrorOfStatus)(NTSTATUS Status);
  DWORD(WINAPI *GetCurrentThreadId)();

  // The command line.
  LPWSTR(WINAPI *GetCommandLine)();
  LPWSTR *(WINAPI *CommandLineToArgv)(LPCWSTR Line, int *Count);
  HLOCAL(WINAPI *LocalFree)(HLOCAL Memory);

  // Clocks.
  BOOL(WINAPI *QueryPerformanceCounter)(LARGE_INTEGER *Out);
  BOOL(WINAPI *QueryPerformanceFrequency)(LARGE_INTEGER *Out);
  /// GetSystemTimePreciseAsFileTime: 100 ns since 1601, UTC.
  void(WINAPI *SystemTime)(LPFILETIME Out);
  void(WINAPI *Sleep)(DWORD Milliseconds);
  /// The time-stamp counter, read as vexmor's timer reads it.
  std::int64_t (*ReadCounter)();

  // Naming the machine in the chart.
  BOOL(WINAPI *GetComputerNameEx)
  (COMPUTER_NAME_FORMAT Format, LPWSTR Buffer, LPDWORD Size);
  /// __get_cpuid: the four registers (eax, ebx, ecx, edx) of Leaf into
  /// Out; 0 where the processor has no such leaf.
  int (*Cpuid)(unsigned Leaf, unsigned Out[4]);

  DWORD(WINAPI *GetLastError)();
};

/// The table in use: the system's own calls unless a test replaced some.
SystemCalls &System();

/// The system's own calls, for a test to restore or to call through.
const SystemCalls &RealSystem();

/// Text as UTF-16 for the wide calls, and back; a byte that is no UTF-8 is
/// U+FFFD.
std::wstring WideOf(std::string_view Text);
std::string Utf8Of(std::wstring_view Text);

/// The handle beneath Descriptor (standard input, output or error for 0 to
/// 2); INVALID_HANDLE_VALUE when there is none.
HANDLE HandleOf(int Descriptor);

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_WIN32_SYSTEM_CALLS_H
