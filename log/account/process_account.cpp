//===- log/account/process_account.cpp - Where each pass's time went ------===//

#include "log/account/process_account.h"

#include "log/account/process_tree.h"
#include "log/system/posix/kernel_text.h"
#include "log/system/posix/system_calls.h"
#include "log/text/log_status.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <utility>

namespace vexmor::log {
namespace {

/// Past any CONFIG_NR_CPUS: a cpuN line beyond it is not the kernel's.
constexpr std::size_t MostCpus = std::size_t{1} << 16;
/// /proc/PID/stat's field of the CPU it ran on last.
constexpr int LastCpuField = 39;
/// /proc/stat's cpuN lines: the user, nice, system, idle, iowait, irq,
/// softirq and steal columns at least, steal the eighth.
constexpr int StealColumn = 8;

/// The line that starts with Key, after it; empty when there is none.
std::string_view AfterKey(std::string_view Text, std::string_view Key) {
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t End = std::min(Text.find('\n', At), Text.size());
    const std::string_view Line = Text.substr(At, End - At + 1);
    if (Line.substr(0, Key.size()) == Key)
      return Line.substr(Key.size());
    At = End + 1;
  }
  return {};
}

/// The number that ends the line after Key.
std::optional<std::uint64_t> KeyedNumber(std::string_view Text,
                                         std::string_view Key) {
  std::string_view Rest = AfterKey(Text, Key);
  std::uint64_t Value = 0;
  if (!TakeNumber(Rest, Value) || Rest != "\n")
    return std::nullopt;
  return Value;
}

void SkipSpaces(std::string_view &Text) {
  while (!Text.empty() && Text.front() == ' ')
    Text.remove_prefix(1);
}

/// One cpuN line after "cpu": its number and steal column.
bool TakeCpuLine(std::string_view &Text, std::size_t &Cpu,
                 std::uint64_t &Steal) {
  if (!TakeNumber(Text, Cpu) || Cpu >= MostCpus)
    return false;
  int Columns = 0;
  for (std::uint64_t Value = 0; TakeText(Text, " "); ++Columns) {
    if (!TakeNumber(Text, Value))
      return false;
    if (Columns + 1 == StealColumn)
      Steal = Value;
  }
  return Columns >= StealColumn && TakeText(Text, "\n");
}

std::uint64_t Grown(std::uint64_t Before, std::uint64_t After) {
  return After > Before ? After - Before : 0;
}

/// Ticks CPU stole between the readings; none when either lacks it.
std::optional<std::uint64_t> StealOf(const ProcessReading &Before,
                                     const ProcessReading &After, int Cpu) {
  const auto At = static_cast<std::size_t>(Cpu);
  if (Cpu < 0 || At >= Before.Steal.size() || At >= After.Steal.size() ||
      Before.Steal[At] == NoSteal || After.Steal[At] == NoSteal)
    return std::nullopt;
  return Grown(Before.Steal[At], After.Steal[At]);
}

/// The steal of the CPU it ran on, in seconds; when it moved, the mean of
/// the two CPUs', not knowing how long it spent on each.
double StolenSeconds(const ProcessReading &Before,
                     const ProcessReading &After) {
  if (After.TicksPerSecond <= 0)
    return 0;
  const auto First = StealOf(Before, After, Before.Cpu);
  const auto Last = StealOf(Before, After, After.Cpu);
  double Ticks = 0;
  if (First && Last)
    Ticks = (static_cast<double>(*First) + static_cast<double>(*Last)) / 2;
  else if (First || Last)
    Ticks = static_cast<double>(First ? *First : *Last);
  return Ticks / static_cast<double>(After.TicksPerSecond);
}

/// The one CPU Process may run on; -1 when it may run on several, or its
/// affinity cannot be read.
int PinnedCpuOf(pid_t Process) {
  cpu_set_t Allowed;
  if (System().GetAffinity(Process, sizeof Allowed, &Allowed) != 0 ||
      CPU_COUNT(&Allowed) != 1)
    return -1;
  int Cpu = 0;
  while (!CPU_ISSET(static_cast<std::size_t>(Cpu), &Allowed))
    ++Cpu;
  return Cpu;
}

} // namespace

std::optional<ScheduleTimes> ParseScheduleTimes(std::string_view Text) {
  ScheduleTimes Out;
  std::uint64_t Slices = 0;
  if (!TakeNumber(Text, Out.OnCpu) || !TakeText(Text, " ") ||
      !TakeNumber(Text, Out.Waiting) || !TakeText(Text, " ") ||
      !TakeNumber(Text, Slices) || Text != "\n")
    return std::nullopt;
  return Out;
}

std::optional<SwitchCounts> ParseSwitches(std::string_view Text) {
  const auto Voluntary = KeyedNumber(Text, "voluntary_ctxt_switches:\t");
  const auto Involuntary = KeyedNumber(Text, "nonvoluntary_ctxt_switches:\t");
  if (!Voluntary || !Involuntary)
    return std::nullopt;
  return SwitchCounts{*Voluntary, *Involuntary};
}

std::optional<std::uint64_t> ParseMigrations(std::string_view Text) {
  // The first line names the command, which may hold a line feed.
  const std::size_t Header = Text.find('\n');
  if (Header == std::string_view::npos)
    return std::nullopt;
  std::string_view Rest = AfterKey(Text.substr(Header + 1), "se.nr_migrations");
  SkipSpaces(Rest);
  if (!TakeText(Rest, ":"))
    return std::nullopt;
  SkipSpaces(Rest);
  std::uint64_t Value = 0;
  if (!TakeNumber(Rest, Value) || Rest != "\n")
    return std::nullopt;
  return Value;
}

std::optional<int> ParseLastCpu(std::string_view Text) {
  const std::size_t CommandEnd = Text.rfind(')');
  std::string_view Start = Text;
  int Process = 0;
  if (CommandEnd == std::string_view::npos || !TakeNumber(Start, Process) ||
      !TakeText(Start, " ("))
    return std::nullopt;
  std::string_view Fields = Text.substr(CommandEnd + 1);
  // Field 3 is the first after the command.
  for (int Field = 3; Field < LastCpuField; ++Field) {
    if (!TakeText(Fields, " "))
      return std::nullopt;
    const std::size_t End = Fields.find_first_of(" \n");
    if (End == 0 || End == std::string_view::npos)
      return std::nullopt;
    Fields.remove_prefix(End);
  }
  int Cpu = -1;
  if (!TakeText(Fields, " ") || !TakeNumber(Fields, Cpu) || Cpu < 0 ||
      Fields.empty() || (Fields.front() != ' ' && Fields.front() != '\n'))
    return std::nullopt;
  return Cpu;
}

bool ParseSteal(std::string_view Text, std::vector<std::uint64_t> &Out) {
  Out.clear();
  // The first line is all CPUs' together.
  const std::size_t Total = Text.find('\n');
  if (Text.substr(0, 5) != "cpu  " || Total == std::string_view::npos)
    return false;
  Text.remove_prefix(Total + 1);
  while (TakeText(Text, "cpu")) {
    std::size_t Cpu = 0;
    std::uint64_t Steal = 0;
    if (!TakeCpuLine(Text, Cpu, Steal))
      return false;
    if (Cpu >= Out.size())
      Out.resize(Cpu + 1, NoSteal);
    else if (Out[Cpu] != NoSteal)
      return false; // the same CPU twice
    Out[Cpu] = Steal;
  }
  return !Out.empty();
}

PassAccount AccountBetween(const ProcessReading &Before,
                           const ProcessReading &After, double PassSeconds) {
  PassAccount Out;
  Out.OnCpu = static_cast<double>(Grown(Before.CpuClock, After.CpuClock)) /
              NanosecondsPerSecond;
  Out.Waiting = static_cast<double>(
                    Grown(Before.Schedule.Waiting, After.Schedule.Waiting)) /
                NanosecondsPerSecond;
  // Steal while it waited is inside its waiting already.
  const double Unexplained =
      std::max(0.0, PassSeconds - Out.OnCpu - Out.Waiting);
  Out.Stolen = std::min(StolenSeconds(Before, After), Unexplained);
  Out.Other = PassSeconds - Out.OnCpu - Out.Waiting - Out.Stolen;
  Out.Voluntary = Grown(Before.Switches.Voluntary, After.Switches.Voluntary);
  Out.Involuntary =
      Grown(Before.Switches.Involuntary, After.Switches.Involuntary);
  if (Before.Migrations && After.Migrations)
    Out.Migrations = Grown(*Before.Migrations, *After.Migrations);
  Out.Cpu = After.Cpu;
  // A pass moved from one pinning to another was on neither alone.
  Out.PinnedCpu = Before.PinnedCpu == After.PinnedCpu ? After.PinnedCpu : -1;
  return Out;
}

ProcessAccounts::~ProcessAccounts() { Close(); }

void ProcessAccounts::Close() {
  for (int &Descriptor : Descriptors) {
    if (Descriptor >= 0)
      System().Close(Descriptor);
    Descriptor = -1;
  }
}

void ProcessAccounts::Start(pid_t Process, const std::string &WhyNone) {
  Measured = Process;
  Close();
  Why.clear();
  HavePrevious = HaveCounts = false;
  if (Process <= 0) {
    Why = WhyNone;
    return;
  }
  ClockError = System().ProcessClock(Process, &Clock);
  HaveClock = ClockError == 0;
  TicksPerSecond = System().SystemConfig(_SC_CLK_TCK);
  const char *Names[Files] = {"schedstat", "status", "sched", "stat", ""};
  for (int Which = 0; Which < Files; ++Which) {
    Paths[Which] = Which == SystemFile
                       ? Roots.ProcFile("stat")
                       : Roots.ProcessFile(Process, Names[Which]);
    Descriptors[Which] =
        System().Open(Paths[Which].c_str(), O_RDONLY | O_CLOEXEC, 0);
    OpenErrors[Which] = Descriptors[Which] < 0 ? errno : 0;
  }
  Counters.Open(Process);
  HavePrevious = Take(Previous);
  HaveCounts = Counters.IsOpen() && Counters.Read(PreviousCounts);
}

void ProcessAccounts::Read() {
  Taken = Take(Current);
  Counted = Taken && Counters.IsOpen() && Counters.Read(CurrentCounts);
}

std::optional<PassAccount> ProcessAccounts::Next(const PassTime &Ended) {
  if (!std::exchange(Taken, false)) {
    HavePrevious = false;
    return std::nullopt;
  }
  std::optional<PassAccount> Out;
  if (HavePrevious) {
    Out = AccountBetween(Previous, Current, Ended.Seconds);
    if (HaveCounts && Counted)
      Out->Core = CountsBetween(PreviousCounts, CurrentCounts);
  }
  std::swap(Previous, Current);
  std::swap(PreviousCounts, CurrentCounts);
  HavePrevious = true;
  HaveCounts = Counted;
  return Out;
}

bool ProcessAccounts::Missed(const std::string &Reason) {
  if (Why.empty())
    Why = Reason;
  return false;
}

bool ProcessAccounts::Unread(File Which, int Error) {
  if (Error == ESRCH) // read after it was reaped
    return Missed("the process that wrote vexmor's lines (" +
                  std::to_string(Measured) + ") has ended");
  if (Error == 0)
    return Missed(Paths[Which] + " is not as the kernel writes it");
  return Missed(ErrnoFailure(Paths[Which] + " cannot be read", Error).Text());
}

bool ProcessAccounts::Take(ProcessReading &Out) {
  // Its files stay readable while it is a zombie: their figures frozen.
  if (!ReadFile(StatFile))
    return Unread(StatFile,
                  Descriptors[StatFile] < 0 ? OpenErrors[StatFile] : errno);
  const std::optional<char> State = ParseState(Text);
  if (State && (*State == 'Z' || *State == 'X'))
    return Unread(StatFile, ESRCH);
  timespec Used{};
  if (!HaveClock)
    return Missed(ErrnoFailure("the CPU clock of process " +
                                   std::to_string(Measured) + " cannot be read",
                               ClockError)
                      .Text());
  if (System().ClockGettime(Clock, &Used) != 0)
    return Unread(StatFile, ESRCH); // the clock of a process reaped
  Out.CpuClock = static_cast<std::uint64_t>(NanosecondsOf(Used));
  Out.TicksPerSecond = TicksPerSecond;
  Out.PinnedCpu = PinnedCpuOf(Measured);
  return TakeFiles(Out);
}

bool ProcessAccounts::ReadFile(File Which) {
  if (Descriptors[Which] < 0) {
    errno = OpenErrors[Which];
    return false;
  }
  errno = 0;
  return ReadKernelTextAgain(Descriptors[Which], Text);
}

bool ProcessAccounts::TakeFiles(ProcessReading &Out) {
  const std::optional<int> Cpu = ParseLastCpu(Text); // the stat file's
  if (!Cpu)
    return Unread(StatFile, 0);
  if (!ReadFile(ScheduleFile))
    return Unread(ScheduleFile, errno);
  const std::optional<ScheduleTimes> Schedule = ParseScheduleTimes(Text);
  if (!Schedule)
    return Unread(ScheduleFile, 0);
  if (!ReadFile(StatusFile))
    return Unread(StatusFile, errno);
  const std::optional<SwitchCounts> Switches = ParseSwitches(Text);
  if (!Switches)
    return Unread(StatusFile, 0);
  if (!ReadFile(SystemFile))
    return Unread(SystemFile, errno);
  if (!ParseSteal(Text, Out.Steal))
    return Unread(SystemFile, 0);
  Out.Schedule = *Schedule;
  Out.Switches = *Switches;
  Out.Cpu = *Cpu;
  // A kernel without /proc/PID/sched, or without the line, does not say.
  Out.Migrations.reset();
  if (Descriptors[SchedFile] >= 0) {
    if (!ReadFile(SchedFile))
      return Unread(SchedFile, errno);
    Out.Migrations = ParseMigrations(Text);
  }
  return true;
}

} // namespace vexmor::log
