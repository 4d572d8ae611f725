//===- tests/log/fake_kernel.h - The kernel the accounts read ---*- C++ -*-===//
//
// One fake kernel for every accounting test, as node_exporter fakes it:
// the kernel's files are a fixture tree (tests/log/fixtures/kernel: process
// 4321's files, /proc/stat, perf_event_paranoid, a PMU's type), copied into
// a temporary folder whose proc/ and sys/ are the roots the accounts are
// given, and changed there by a test. What are system calls and not files
// (perf_event_open, the process's CPU clock, the clock's ticks) are faked
// in the system-call table, as is the read, which hands out a few bytes at
// a time and fails with ESRCH once a file has been taken away, as the
// files of a process do once it has gone.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_LOG_FAKE_KERNEL_H
#define VEXMOR_TESTS_LOG_FAKE_KERNEL_H

#include "log/account/kernel_roots.h"
#include "log/log_test_helpers.h"
#include "log/system/posix/system_calls.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/perf_event.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexmor::test {

/// The text of the file at Path; empty when there is none.
inline std::string FileText(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

/// A file of the fixture tree as it stands: KernelFixture("proc/stat").
inline std::string KernelFixture(const std::string &Path) {
  const std::string Text =
      FileText(std::string(VEXMOR_KERNEL_FIXTURES) + "/" + Path);
  EXPECT_FALSE(Text.empty()) << "no fixture " << Path;
  return Text;
}

/// Text with From, which it must hold, replaced by To the first time.
inline std::string Replaced(std::string Text, std::string_view From,
                            std::string_view To) {
  const std::size_t At = Text.find(From);
  EXPECT_NE(At, std::string::npos) << From << " is not in " << Text;
  return At == std::string::npos ? Text : Text.replace(At, From.size(), To);
}

class FakeKernel {
public:
  /// The counters' descriptors, past any file's.
  static constexpr int FirstCounter = 1 << 24;

  FakeKernel() : Folder("vexmor-kernel") {
    std::filesystem::copy(VEXMOR_KERNEL_FIXTURES, Folder.Path,
                          std::filesystem::copy_options::recursive);
    Copy.Proc = Folder.Path + "/proc";
    Copy.Sys = Folder.Path + "/sys";
    Current() = this;
    log::SystemCalls &Calls = log::System();
    Calls.Open = Open;
    Calls.Read = Read;
    Calls.Close = Close;
    Calls.ProcessClock = ProcessClock;
    Calls.ClockGettime = ClockGettime;
    Calls.SystemConfig = [](int) { return 100L; };
    Calls.GetAffinity = [](pid_t, std::size_t, cpu_set_t *) {
      errno = ESRCH; // not a process of this machine's
      return -1;
    };
    Calls.OpenPerfEvent = OpenPerfEvent;
  }
  ~FakeKernel() { Current() = nullptr; }
  FakeKernel(const FakeKernel &) = delete;
  FakeKernel &operator=(const FakeKernel &) = delete;

  /// The roots to give the accounts.
  const log::KernelRoots &Roots() const { return Copy; }

  /// Writes Text into the copy's file Path ("proc/4321/stat") in place, so
  /// that a descriptor open on it reads it anew.
  void Put(const std::string &Path, const std::string &Text) const {
    const std::filesystem::path File = Folder.Path + "/" + Path;
    std::filesystem::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Text;
  }
  /// The copy's file Path as it stands; empty when there is none.
  std::string Text(const std::string &Path) const {
    return FileText(Folder.Path + "/" + Path);
  }
  /// Takes the copy's file or folder Path away.
  void Remove(const std::string &Path) const {
    std::filesystem::remove_all(Folder.Path + "/" + Path);
  }
  /// Adds Path as a link to Target (a process's fd/1 to its terminal).
  void Link(const std::string &Path, const std::string &Target) const {
    const std::filesystem::path File = Folder.Path + "/" + Path;
    std::filesystem::create_directories(File.parent_path());
    std::filesystem::create_symlink(Target, File);
  }
  /// A hybrid processor: two core types, each with a PMU of its own.
  void Hybrid() const {
    Put("sys/bus/event_source/devices/cpu_core/type", "4\n");
    Put("sys/bus/event_source/devices/cpu_atom/type", "8\n");
  }

  /// Refuses the opening of the event numbered Index (from 0) with Error.
  void Refuse(int Index, int Error) {
    RefusedEvent = Index;
    RefusedError = Error;
  }
  /// The leader's descriptor of the counter group numbered Index (from
  /// 0), when all opened.
  static int Leader(int Index) { return FirstCounter + 2 * Index; }
  /// What a read of that group gives: nr, enabled, running, the counts.
  std::vector<std::uint64_t> &Group(int Index) {
    return Readings[Leader(Index)];
  }

  /// The process's CPU clock now.
  timespec CpuClock{};
  /// The most bytes a read of a file hands out.
  std::size_t Piece = 7;
  /// The files open now, by descriptor.
  std::map<int, std::string> OpenFiles;

  /// An event as perf_event_open was asked for it.
  struct Event {
    perf_event_attr Attributes;
    pid_t Target;
    int Cpu;
    int GroupLeader;
    unsigned long Flags;
  };
  std::vector<Event> Events;
  std::set<int> OpenCounters;

private:
  static constexpr clockid_t FakeProcessClock = -4242;

  static FakeKernel *&Current() {
    static FakeKernel *Installed = nullptr;
    return Installed;
  }

  static int Open(const char *Path, int Flags, mode_t Mode) {
    const int Descriptor = log::RealSystem().Open(Path, Flags, Mode);
    if (Descriptor >= 0)
      Current()->OpenFiles[Descriptor] = Path;
    return Descriptor;
  }

  /// Whether Path is still there; a file made anew there is read anew.
  static bool StillThere(int Descriptor, const std::string &Path) {
    struct stat Now {};
    struct stat Held {};
    if (::stat(Path.c_str(), &Now) != 0)
      return false;
    if (::fstat(Descriptor, &Held) == 0 && Held.st_ino != Now.st_ino) {
      const int Fresh = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
      ::dup3(Fresh, Descriptor, O_CLOEXEC);
      ::close(Fresh);
    }
    return true;
  }

  static ssize_t Read(int Descriptor, void *Buffer, std::size_t Size) {
    FakeKernel &Kernel = *Current();
    if (Descriptor >= FirstCounter) {
      const std::vector<std::uint64_t> &Values = Kernel.Readings[Descriptor];
      const std::size_t Count = std::min(Size, Values.size() * 8);
      if (Count > 0) // an empty group's data() may be null
        std::memcpy(Buffer, Values.data(), Count);
      return static_cast<ssize_t>(Count);
    }
    const auto File = Kernel.OpenFiles.find(Descriptor);
    if (File != Kernel.OpenFiles.end() &&
        !StillThere(Descriptor, File->second)) {
      errno = ESRCH;
      return -1;
    }
    return log::RealSystem().Read(Descriptor, Buffer,
                                  std::min(Size, Kernel.Piece));
  }

  static int Close(int Descriptor) {
    FakeKernel &Kernel = *Current();
    if (Descriptor >= FirstCounter)
      return Kernel.OpenCounters.erase(Descriptor) == 1 ? 0 : -1;
    Kernel.OpenFiles.erase(Descriptor);
    return log::RealSystem().Close(Descriptor);
  }

  static int ProcessClock(pid_t, clockid_t *Out) {
    *Out = FakeProcessClock;
    return 0;
  }

  static int ClockGettime(clockid_t Clock, timespec *Out) {
    if (Clock != FakeProcessClock)
      return log::RealSystem().ClockGettime(Clock, Out);
    *Out = Current()->CpuClock;
    return 0;
  }

  static int OpenPerfEvent(perf_event_attr *Attributes, pid_t Target, int Cpu,
                           int GroupLeader, unsigned long Flags) {
    FakeKernel &Kernel = *Current();
    const int Index = static_cast<int>(Kernel.Events.size());
    Kernel.Events.push_back({*Attributes, Target, Cpu, GroupLeader, Flags});
    if (Index == Kernel.RefusedEvent) {
      errno = Kernel.RefusedError;
      return -1;
    }
    Kernel.OpenCounters.insert(FirstCounter + Index);
    return FirstCounter + Index;
  }

  TemporaryFolder Folder;
  log::KernelRoots Copy;
  int RefusedEvent = -1;
  int RefusedError = 0;
  std::map<int, std::vector<std::uint64_t>> Readings;
  TableGuard Table;
};

} // namespace vexmor::test

#endif // VEXMOR_TESTS_LOG_FAKE_KERNEL_H
