//===- log/system/win32/process_snapshot.h - The processes ------*- C++ -*-===//
//
// The system's list of processes and their threads
// (NtQuerySystemInformation with SystemProcessInformation), read into a
// buffer kept between readings and walked with every offset and count
// checked against what the call wrote: a list that points past its end is
// refused, never read beyond.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_SYSTEM_WIN32_PROCESS_SNAPSHOT_H
#define VEXMOR_LOG_SYSTEM_WIN32_PROCESS_SNAPSHOT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexmor::log {

/// One process as the list has it.
struct ProcessFigures {
  std::uint32_t Id = 0;
  std::uint32_t Parent = 0;   ///< the process that created it
  std::int64_t Created = 0;   ///< when, in 100 ns since 1601
  std::uint64_t OnCpu = 0;    ///< user and kernel time, in 100 ns
  std::uint64_t Switches = 0; ///< the sum of its threads' counts
};

class ProcessSnapshot {
public:
  /// Reads the list again; false with the reason in Why().
  bool Take();
  const std::vector<ProcessFigures> &Processes() const { return All; }
  const ProcessFigures *Find(std::uint32_t Id) const;
  /// The switches of thread Thread of the list, if it is there.
  std::optional<std::uint64_t> ThreadSwitches(std::uint32_t Thread) const;
  const std::string &Why() const { return Reason; }

private:
  bool Walk(std::size_t Size);

  std::vector<std::uint64_t> Buffer; ///< 8-byte aligned, as the call asks
  std::vector<ProcessFigures> All;
  /// Each thread's id and count of switches.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> Threads;
  std::string Reason;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_SYSTEM_WIN32_PROCESS_SNAPSHOT_H
