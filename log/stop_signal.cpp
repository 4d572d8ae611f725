//===- log/stop_signal.cpp - Ctrl+C ends the run, not the record ----------===//

#include "log/stop_signal.h"

#include "log/log_system.h"

#include <csignal>

namespace vexmor::log {
namespace {

volatile std::sig_atomic_t Stops = 0;

void OnStop(int) {
  if (Stops > 0)
    System().ExitNow(SecondStopStatus);
  Stops = 1;
}

} // namespace

void InstallStopHandlers() {
  for (const int Signal : {SIGINT, SIGTERM}) {
    struct sigaction Old = {};
    if (System().Sigaction(Signal, nullptr, &Old) == 0 &&
        Old.sa_handler == SIG_IGN)
      continue; // started ignored: a background job's Ctrl+C is not ours
    struct sigaction Action = {};
    Action.sa_handler = OnStop;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0; // no SA_RESTART: a blocked read returns
    System().Sigaction(Signal, &Action, nullptr);
  }
}

bool StopAsked() { return Stops > 0; }

} // namespace vexmor::log
