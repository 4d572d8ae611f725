//===- log/account/core_counters.cpp - The processor's counts of a pass ---===//

#include "log/account/core_counters.h"

#include "log/system/posix/kernel_text.h"
#include "log/system/posix/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/perf_event.h>
#include <unistd.h>

namespace vexmor::log {
namespace {

/// What the plain hardware type opens on a machine with one kind of core.
constexpr const char *PlainType = "";

/// A hybrid processor's PMUs, one per core type; a machine has some or
/// none of them.
constexpr const char *HybridPmus[] = {"cpu_core", "cpu_atom", "cpu_lowpower"};

/// perf_event_paranoid below procfs, the PMUs below sysfs.
constexpr const char *ParanoidPath = "sys/kernel/perf_event_paranoid";
constexpr const char *PmuFolder = "bus/event_source/devices/";
/// The highest perf_event_paranoid that lets a user count their own
/// processes' user mode.
constexpr int MostParanoidAllowing = 2;

/// A group's reading: nr, time enabled, time running, then cycles and
/// instructions in the order they joined the group.
struct GroupReading {
  std::uint64_t Count;
  std::uint64_t Enabled;
  std::uint64_t Running;
  std::uint64_t Cycles;
  std::uint64_t Instructions;
};
constexpr std::uint64_t GroupMembers = 2;

/// What perf_event_paranoid says of a refusal, where it is the cause.
std::string ParanoidText(const KernelRoots &Roots) {
  std::string Text;
  if (!ReadKernelText(Roots.ProcFile(ParanoidPath).c_str(), Text))
    return {};
  const std::optional<int> Level = OnlyNumber<int>(Text);
  if (!Level || *Level <= MostParanoidAllowing)
    return {};
  return ": perf_event_paranoid is " + std::to_string(*Level) + ", " +
         std::to_string(MostParanoidAllowing) + " or CAP_PERFMON allows them";
}

/// The note for a failed perf_event_open, one short line as it is said at
/// every run of such a machine: what is missing, the call's error by its
/// name, and what is shown instead.
std::string CounterFailure(int Errno, const char *TypeName,
                           const KernelRoots &Roots) {
  const std::string Cores =
      *TypeName ? std::string(" for ") + TypeName + " cores" : "";
  std::string Out;
  if (Errno == ENOENT || Errno == EOPNOTSUPP)
    Out = "no processor counters" + Cores;
  else if (Errno == EACCES || Errno == EPERM)
    Out = "processor counters" + Cores + " refused" + ParanoidText(Roots);
  else
    Out = "processor counters" + Cores + " not opened";
  const char *Name = strerrorname_np(Errno);
  return Out + " (perf_event_open: " +
         (Name ? std::string(Name) : std::to_string(Errno)) +
         "); clock estimated";
}

perf_event_attr GroupAttributes(std::uint64_t Pmu, std::uint64_t Event) {
  perf_event_attr Attributes{};
  Attributes.size = sizeof Attributes;
  Attributes.type = PERF_TYPE_HARDWARE;
  Attributes.config = Pmu << PERF_PMU_TYPE_SHIFT | Event;
  Attributes.read_format = PERF_FORMAT_GROUP | PERF_FORMAT_TOTAL_TIME_ENABLED |
                           PERF_FORMAT_TOTAL_TIME_RUNNING;
  Attributes.exclude_kernel = 1;
  Attributes.exclude_hv = 1;
  return Attributes;
}

} // namespace

std::optional<CoreCounts> CountsBetween(const CounterSample &Before,
                                        const CounterSample &After) {
  if (After.Cycles < Before.Cycles ||
      After.Instructions < Before.Instructions ||
      After.Enabled < Before.Enabled || After.Running < Before.Running ||
      After.Running == Before.Running)
    return std::nullopt;
  const auto Running = static_cast<double>(After.Running - Before.Running);
  const auto Enabled = static_cast<double>(After.Enabled - Before.Enabled);
  const auto Cycles = static_cast<double>(After.Cycles - Before.Cycles);
  // Counts only scale up: core types that each ran part of the time add
  // up to more running than any one was enabled.
  const double Scale = std::max(Enabled, Running) / Running;
  CoreCounts Out;
  Out.Cycles = Cycles * Scale;
  Out.Instructions =
      static_cast<double>(After.Instructions - Before.Instructions) * Scale;
  Out.Mhz = Cycles / Running * 1e3; // cycles a nanosecond while counting
  return Out;
}

CoreCounters::~CoreCounters() { Close(); }

void CoreCounters::Close() {
  for (const int Descriptor : Descriptors)
    System().Close(Descriptor);
  Descriptors.clear();
  Leaders.clear();
}

void CoreCounters::Open(pid_t Process) {
  Close();
  Why.clear();
  std::vector<CoreType> Types;
  std::string Text;
  for (const char *Name : HybridPmus) {
    const std::string Path =
        Roots.SysFile(std::string(PmuFolder) + Name + "/type");
    if (!ReadKernelText(Path.c_str(), Text))
      continue;
    if (const auto Pmu = OnlyNumber<std::uint32_t>(Text))
      Types.push_back({Name, *Pmu});
  }
  if (Types.empty())
    Types.push_back({PlainType, 0});
  for (const CoreType &Type : Types) {
    if (!OpenGroup(Type, Process)) {
      Close();
      return;
    }
  }
}

bool CoreCounters::OpenGroup(const CoreType &Type, pid_t Process) {
  int Group = -1;
  for (const std::uint64_t Event :
       {PERF_COUNT_HW_CPU_CYCLES, PERF_COUNT_HW_INSTRUCTIONS}) {
    perf_event_attr Attributes = GroupAttributes(Type.Pmu, Event);
    const int Descriptor = System().OpenPerfEvent(&Attributes, Process, -1,
                                                  Group, PERF_FLAG_FD_CLOEXEC);
    if (Descriptor < 0) {
      Why = CounterFailure(errno, Type.Name, Roots);
      return false;
    }
    Descriptors.push_back(Descriptor);
    if (Group < 0)
      Group = Descriptor;
  }
  Leaders.push_back(Group);
  return true;
}

bool CoreCounters::Read(CounterSample &Out) const {
  Out = {};
  for (const int Leader : Leaders) {
    GroupReading Got{};
    if (System().Read(Leader, &Got, sizeof Got) !=
            static_cast<ssize_t>(sizeof Got) ||
        Got.Count != GroupMembers)
      return false;
    Out.Cycles += Got.Cycles;
    Out.Instructions += Got.Instructions;
    Out.Enabled = std::max(Out.Enabled, Got.Enabled);
    Out.Running += Got.Running;
  }
  return !Leaders.empty();
}

} // namespace vexmor::log
