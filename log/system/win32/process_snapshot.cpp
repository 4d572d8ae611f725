//===- log/system/win32/process_snapshot.cpp - Windows's processes --------===//

#include "log/system/win32/process_snapshot.h"

#include "log/system/win32/system_calls.h"
#include "log/text/log_status.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vexmor::log {
namespace {

/// Room for a few hundred processes at first; grown as the call asks.
constexpr std::size_t FirstBytes = std::size_t{64} << 10;
/// Past any list of processes: a call that asks for more is refused.
constexpr std::size_t MostBytes = std::size_t{64} << 20;
/// The list grows between the call that sizes it and the next.
constexpr int MostTries = 8;

constexpr NTSTATUS InfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

/// The thread's count of switches. winternl.h names it Reserved3; Microsoft
/// documents it as ContextSwitches in SYSTEM_THREAD_INFORMATION (the
/// Terminal Services Runtime Interface Protocol, MS-TSTS).
std::uint64_t SwitchesOf(const SYSTEM_THREAD_INFORMATION &Thread) {
  return Thread.Reserved3;
}

std::uint32_t IdOf(HANDLE Id) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Id));
}

} // namespace

bool ProcessSnapshot::Take() {
  if (Buffer.empty())
    Buffer.resize(FirstBytes / sizeof Buffer[0]);
  for (int Try = 0; Try < MostTries; ++Try) {
    const std::size_t Bytes = Buffer.size() * sizeof Buffer[0];
    ULONG Needed = 0;
    const NTSTATUS Status =
        System().QuerySystemInformation(SystemProcessInformation, Buffer.data(),
                                        static_cast<ULONG>(Bytes), &Needed);
    if (Status == InfoLengthMismatch && Bytes < MostBytes) {
      // With room for what starts meanwhile.
      const std::size_t Grown = std::min(
          std::max<std::size_t>(Needed + Needed / 8, 2 * Bytes), MostBytes);
      Buffer.resize(Grown / sizeof Buffer[0]);
      continue;
    }
    if (Status < 0) {
      Reason = ErrnoFailure("the system's list of processes cannot be read",
                            static_cast<int>(System().ErrorOfStatus(Status)))
                   .Text();
      return false;
    }
    return Walk(std::min<std::size_t>(Needed ? Needed : Bytes, Bytes));
  }
  Reason = "the system's list of processes grew past each buffer given";
  return false;
}

bool ProcessSnapshot::Walk(std::size_t Size) {
  All.clear();
  Threads.clear();
  const auto *Bytes = reinterpret_cast<const unsigned char *>(Buffer.data());
  for (std::size_t At = 0;;) {
    SYSTEM_PROCESS_INFORMATION Process;
    if (Size - At < sizeof Process)
      break;
    std::memcpy(&Process, Bytes + At, sizeof Process); // any alignment
    const std::size_t ThreadsAt = At + sizeof Process;
    if (Process.NumberOfThreads >
        (Size - ThreadsAt) / sizeof(SYSTEM_THREAD_INFORMATION))
      break;
    ProcessFigures Figures{
        IdOf(Process.UniqueProcessId),
        IdOf(Process.InheritedFromUniqueProcessId), Process.CreateTime.QuadPart,
        static_cast<std::uint64_t>(Process.UserTime.QuadPart +
                                   Process.KernelTime.QuadPart),
        0};
    for (ULONG Thread = 0; Thread < Process.NumberOfThreads; ++Thread) {
      SYSTEM_THREAD_INFORMATION One;
      std::memcpy(&One, Bytes + ThreadsAt + Thread * sizeof One, sizeof One);
      Figures.Switches += SwitchesOf(One);
      Threads.emplace_back(IdOf(One.ClientId.UniqueThread), SwitchesOf(One));
    }
    All.push_back(Figures);
    if (Process.NextEntryOffset == 0)
      return true;
    const std::size_t Entry =
        sizeof Process +
        Process.NumberOfThreads * sizeof(SYSTEM_THREAD_INFORMATION);
    if (Process.NextEntryOffset < Entry || Process.NextEntryOffset >= Size - At)
      break;
    At += Process.NextEntryOffset;
  }
  All.clear();
  Threads.clear();
  Reason = "the system's list of processes is not as Windows writes it";
  return false;
}

const ProcessFigures *ProcessSnapshot::Find(std::uint32_t Id) const {
  const auto Found = std::find_if(
      All.begin(), All.end(), [Id](const auto &One) { return One.Id == Id; });
  return Found == All.end() ? nullptr : &*Found;
}

std::optional<std::uint64_t>
ProcessSnapshot::ThreadSwitches(std::uint32_t Thread) const {
  for (const auto &[Id, Switches] : Threads)
    if (Id == Thread)
      return Switches;
  return std::nullopt;
}

} // namespace vexmor::log
