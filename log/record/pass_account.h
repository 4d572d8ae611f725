//===- log/record/pass_account.h - Where one pass's time went ---*- C++ -*-===//
//
// With --run, vexmor-log reads the measured process's figures from the
// system at each status line (Linux, a terminal) or each block of lines
// (Windows, a pipe); the differences between two readings are the account
// of the passes between. The parts are seconds of the reading interval, which
// is the pass as vexmor-log saw it end, not the pass's ticks: Other is what is
// left of the pass's time from its ticks once the other parts are taken, so the
// four add up to it by construction and Other carries every disagreement (see
// the man page for what each part holds).
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RECORD_PASS_ACCOUNT_H
#define VEXMOR_LOG_RECORD_PASS_ACCOUNT_H

#include "meter/nop_kernel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexmor::log {

/// The processor's own counts for the pass, in user mode, scaled by time
/// enabled over time running where the kernel multiplexed the counters.
struct CoreCounts {
  double Cycles = 0;
  double Instructions = 0;
  /// Cycles over the time on a CPU: the core clock measured.
  double Mhz = 0;
};

/// The core clock in MHz that Passes passes imply over OnCpuSeconds on a
/// CPU: each pass's cycles are the kernel's instructions over PerCycle (an
/// assumption, as the figure's estimate is), but the time is the time the
/// process ran, not its ticks, which also count its time off a CPU. 0
/// without time on a CPU.
inline double OnCpuClockMhz(std::uint64_t Passes, double OnCpuSeconds,
                            double PerCycle) {
  if (!(OnCpuSeconds > 0) || !(PerCycle > 0))
    return 0;
  return static_cast<double>(Passes) * static_cast<double>(KernelInstructions) /
         PerCycle / OnCpuSeconds / 1e6;
}

/// Which parts the system tells. Linux tells them all; Windows tells no
/// wait for a CPU, no steal, no migration and no forced switch, and counts
/// switches only where its threads' counts move. A part not told is 0 in
/// the account and shown nowhere: not as a 0.
struct PartsTold {
  bool Waiting = true;
  bool Stolen = true;
  bool Migrations = true;
  bool Switches = true;
  bool Forced = true; ///< the switches split into given up and forced

  PartsTold &operator&=(const PartsTold &Other) {
    Waiting = Waiting && Other.Waiting;
    Stolen = Stolen && Other.Stolen;
    Migrations = Migrations && Other.Migrations;
    Switches = Switches && Other.Switches;
    Forced = Forced && Other.Forced;
    return *this;
  }
};

struct PassAccount {
  /// The passes it covers, ending with its own: more than 1 where the
  /// system's readings come with blocks of output that end several passes
  /// at once (Windows's pipe), never split among them by a guess.
  std::uint64_t Passes = 1;
  PartsTold Told;
  double OnCpu = 0;            ///< seconds running on a CPU
  double Waiting = 0;          ///< seconds runnable, waiting for a CPU
  double Stolen = 0;           ///< seconds the hypervisor took from its CPU
  double Other = 0;            ///< the rest of the pass's time, may be below 0
  std::uint64_t Voluntary = 0; ///< switches: it gave the CPU up
  std::uint64_t Involuntary = 0; ///< switches: the CPU was taken
  std::uint64_t Migrations = 0;
  int Cpu = -1;       ///< the CPU it ran on last
  int PinnedCpu = -1; ///< the one CPU it may run on, or -1 for several
  std::optional<CoreCounts> Core;

  std::uint64_t Switches() const { return Voluntary + Involuntary; }
  /// The time of its passes: its four parts add up to it.
  double Seconds() const { return OnCpu + Waiting + Stolen + Other; }
  /// The core clock of its passes over their time on a CPU.
  double OnCpuMhz(double PerCycle) const {
    return OnCpuClockMhz(Passes, OnCpu, PerCycle);
  }
  /// The share of its passes' time on a CPU, 0 to 1 (0 without time).
  double OnCpuShare() const { return Seconds() > 0 ? OnCpu / Seconds() : 0; }
};

/// Accounts added up pass after pass, as the summary and the metrics show
/// them.
struct AccountTotals {
  std::uint64_t Passes = 0; ///< covered by an account
  PartsTold Told;           ///< by every account
  double OnCpu = 0, Waiting = 0, Stolen = 0, Other = 0;
  /// Other of the passes where it is above 0 only: a counter never falls.
  double OtherAboveZero = 0;
  std::uint64_t Voluntary = 0, Involuntary = 0, Migrations = 0;
  /// The processor's counts, over the passes that have them.
  std::uint64_t CountedPasses = 0;
  double Cycles = 0, Instructions = 0;
  double CountedOnCpu = 0; ///< those passes' seconds on a CPU
  /// The one CPU every account's process was pinned to, or -1.
  int PinnedCpu = -1;

  void Add(const PassAccount &Account) {
    PinnedCpu =
        Passes == 0 || PinnedCpu == Account.PinnedCpu ? Account.PinnedCpu : -1;
    Passes += Account.Passes;
    Told &= Account.Told;
    OnCpu += Account.OnCpu;
    Waiting += Account.Waiting;
    Stolen += Account.Stolen;
    Other += Account.Other;
    OtherAboveZero += Account.Other > 0 ? Account.Other : 0;
    Voluntary += Account.Voluntary;
    Involuntary += Account.Involuntary;
    Migrations += Account.Migrations;
    if (!Account.Core)
      return;
    ++CountedPasses;
    Cycles += Account.Core->Cycles;
    Instructions += Account.Core->Instructions;
    CountedOnCpu += Account.OnCpu;
  }
  std::uint64_t Switches() const { return Voluntary + Involuntary; }
  double Seconds() const { return OnCpu + Waiting + Stolen + Other; }
  /// The core clock of the passes covered over their time on a CPU.
  double OnCpuMhz(double PerCycle) const {
    return OnCpuClockMhz(Passes, OnCpu, PerCycle);
  }
};

/// What accounts for the passes of a process: the kernel's figures in the
/// program, recorded ones in a test.
/// The process that writes vexmor's lines, or why none can be told.
struct Writer {
  pid_t Process = -1;
  std::string Why; ///< when Process is -1
};

/// A pass as its account needs it.
struct PassTime {
  std::uint64_t Pass = 0; ///< its number, from 1
  double Seconds = 0;     ///< by its ticks
  bool Timed = false;     ///< whether its ticks are known (else Seconds is 0)
  double CounterMhz = 0;  ///< the counter's rate its seconds are of
};

class PassAccounting {
public:
  virtual ~PassAccounting() = default;
  /// Starts accounting for Process, the one that writes vexmor's lines:
  /// the first reading. With -1, none could be told, for WhyNone.
  virtual void Start(pid_t Process, const std::string &WhyNone) = 0;
  /// Why the processor's counters could not be opened, or empty.
  virtual const std::string &CounterNote() const = 0;
  /// Reads the process's figures now, as a pass's line is read: before
  /// anything that may wait (the counter's rate), so that the reading is
  /// the pass's. Where lines come one by one (a terminal).
  virtual void Read() {}
  /// A piece of output was read whose last byte is of pass EndsPass's line
  /// (0: before the first): that pass has ended. Where the lines come in
  /// blocks (a pipe), each reading is a block's.
  virtual void Arrived(std::uint64_t /*EndsPass*/) {}
  /// The account that ends with the pass Ended; none when there was no
  /// reading before it, the process could not be read, or it shares an
  /// account with the passes after it (which then covers it).
  virtual std::optional<PassAccount> Next(const PassTime &Ended) = 0;
  /// Where the parts come from and what the system does not tell, a line
  /// each, for the summary; none where the manual says it all.
  virtual std::vector<std::string> Sources() const { return {}; }
  /// Why a pass got no account (the process has ended, a file cannot be
  /// read), as first found; empty while every reading was taken.
  virtual const std::string &WhyNoAccount() const = 0;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RECORD_PASS_ACCOUNT_H
