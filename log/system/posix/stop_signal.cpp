//===- log/system/posix/stop_signal.cpp - Ctrl+C ends the run -------------===//

#include "log/system/stop_signal.h"

#include "log/system/posix/system_calls.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vexmor::log {
namespace {

/// Stops are counted no further: enough to tell a later one.
constexpr int MostStops = 100;

volatile std::sig_atomic_t StopCount = 0;
volatile std::sig_atomic_t FirstSignal = 0;
volatile std::sig_atomic_t ProgramStarted = 0;

void OnStop(int Signal) {
  if (StopCount > 0 && !ProgramStarted)
    System().ExitNow(SecondStopStatus);
  if (StopCount == 0)
    FirstSignal = Signal;
  if (StopCount < MostStops)
    StopCount = StopCount + 1;
}

/// What Ctrl+Z holds with vexmor-log; lock-free, so read in the handler.
std::atomic<void (*)(bool)> RunHold = nullptr;
static_assert(std::atomic<void (*)(bool)>::is_always_lock_free);

void OnSuspend(int);

void TakeSuspend() {
  struct sigaction Action = {};
  Action.sa_handler = OnSuspend;
  Action.sa_flags = 0; // no SA_RESTART: the read loop sees EINTR and goes on
  System().Sigaction(SIGTSTP, &Action, nullptr);
}

void OnSuspend(int) {
  const int Saved = errno;
  void (*const Hold)(bool) = RunHold.load();
  if (Hold)
    Hold(true);
  // Stopped as the default action stops: not when the process group is
  // orphaned, where no shell could resume it.
  struct sigaction Default = {};
  Default.sa_handler = SIG_DFL;
  System().Sigaction(SIGTSTP, &Default, nullptr);
  sigset_t Suspend;
  sigemptyset(&Suspend);
  sigaddset(&Suspend, SIGTSTP);
  System().SignalMask(SIG_UNBLOCK, &Suspend, nullptr);
  System().Kill(System().ProcessId(), SIGTSTP); // returns once resumed
  System().SignalMask(SIG_BLOCK, &Suspend, nullptr);
  TakeSuspend();
  if (Hold)
    Hold(false);
  errno = Saved;
}

} // namespace

void HoldRunOnSuspend(void (*Hold)(bool Stop)) {
  static bool Taken = false;
  RunHold = Hold;
  if (!Hold || Taken)
    return;
  Taken = true;
  struct sigaction Old = {};
  if (System().Sigaction(SIGTSTP, nullptr, &Old) == 0 &&
      Old.sa_handler == SIG_IGN)
    return; // started ignored: nohup's or a shell's without job control
  TakeSuspend();
}

void InstallStopHandlers(bool Run) {
  ProgramStarted = Run;
  constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  sigset_t Held; // one handler at a time: the count is not torn
  sigemptyset(&Held);
  for (const int Signal : StopSignals)
    sigaddset(&Held, Signal);
  for (const int Signal : StopSignals) {
    struct sigaction Old = {};
    if (System().Sigaction(Signal, nullptr, &Old) == 0 &&
        Old.sa_handler == SIG_IGN)
      continue; // started ignored: a background job's Ctrl+C is not ours
    struct sigaction Action = {};
    Action.sa_handler = OnStop;
    Action.sa_mask = Held;
    Action.sa_flags = 0; // no SA_RESTART: a blocked read returns
    System().Sigaction(Signal, &Action, nullptr);
  }
}

bool StopAsked() { return StopCount > 0; }

bool StopByCtrlC() { return FirstSignal == SIGINT || FirstSignal == 0; }

std::string StopName() { return SignalName(FirstSignal); }

std::string SignalName(int Signal) {
  if (const char *Name = sigabbrev_np(Signal))
    return std::string("SIG") + Name;
  return "signal " + std::to_string(Signal);
}

int Stops() { return StopCount; }

} // namespace vexmor::log
