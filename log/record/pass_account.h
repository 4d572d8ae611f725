//===- log/record/pass_account.h - Where one pass's time went ---*- C++ -*-===//
//
// With --run, vexmor-log reads the measured process's figures from the
// kernel at each status line; the differences between two readings are the
// pass's account. The parts are seconds of the reading interval, which is
// the pass as vexmor-log saw it end, not the pass's ticks: Other is what
// is left of the pass's time from its ticks once the other parts are taken,
// so the four add up to it by construction and Other carries every
// disagreement (see the man page for what each part holds).
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_RECORD_PASS_ACCOUNT_H
#define VEXMOR_LOG_RECORD_PASS_ACCOUNT_H

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vexmor::log {

/// The processor's own counts for the pass, in user mode, scaled by time
/// enabled over time running where the kernel multiplexed the counters.
struct CoreCounts {
  double Cycles = 0;
  double Instructions = 0;
  /// Cycles over the time on a CPU: the core clock measured.
  double Mhz = 0;
};

struct PassAccount {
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
  /// The pass's time: its four parts add up to it.
  double Seconds() const { return OnCpu + Waiting + Stolen + Other; }
};

/// Accounts added up pass after pass, as the summary and the metrics show
/// them.
struct AccountTotals {
  std::uint64_t Passes = 0; ///< with an account
  double OnCpu = 0, Waiting = 0, Stolen = 0, Other = 0;
  /// Other of the passes where it is above 0 only: a counter never falls.
  double OtherAboveZero = 0;
  std::uint64_t Voluntary = 0, Involuntary = 0, Migrations = 0;
  /// The processor's counts, over the passes that have them.
  std::uint64_t CountedPasses = 0;
  double Cycles = 0, Instructions = 0;
  double CountedOnCpu = 0; ///< those passes' seconds on a CPU

  void Add(const PassAccount &Account) {
    ++Passes;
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
};

/// What accounts for the passes of a process: the kernel's figures in the
/// program, recorded ones in a test.
/// The process that writes vexmor's lines, or why none can be told.
struct Writer {
  pid_t Process = -1;
  std::string Why; ///< when Process is -1
};

class PassAccounting {
public:
  virtual ~PassAccounting() = default;
  /// Starts accounting for Process, the one that writes vexmor's lines:
  /// the first reading. With -1, none could be told, for WhyNone.
  virtual void Start(pid_t Process, const std::string &WhyNone) = 0;
  /// Why the processor's counters could not be opened, or empty.
  virtual const std::string &CounterNote() const = 0;
  /// Reads the process's figures now, as a pass ends: before anything
  /// that may wait (the counter's rate), so that the reading is the pass's.
  virtual void Read() = 0;
  /// The account of the pass that ended at the last Read, PassSeconds long
  /// by its ticks; none when there was no reading before it or the process
  /// could not be read.
  virtual std::optional<PassAccount> Next(double PassSeconds) = 0;
  /// Why a pass got no account (the process has ended, a file cannot be
  /// read), as first found; empty while every reading was taken.
  virtual const std::string &WhyNoAccount() const = 0;
};

} // namespace vexmor::log

#endif // VEXMOR_LOG_RECORD_PASS_ACCOUNT_H
