//===- log/system/win32/stop_signal.cpp - Ctrl+C ends the run -------------===//
//
// A console's control events come on a thread of their own, while the run
// reads: the handler only counts them; the reading sees the count within
// its look at the pipe. An event that ends the process when its handler
// returns (the console closed, a log-off, a shut-down) is held in the
// handler while the run writes its files and exits.
//
//===----------------------------------------------------------------------===//

#include "log/system/stop_signal.h"

#include "log/system/win32/system_calls.h"

#include <atomic>

namespace vexmor::log {
namespace {

/// Stops are counted no further: enough to tell a later one.
constexpr int MostStops = 100;

/// How long a closing console's event is held: Windows ends the process
/// after 5 s whatever the handler does.
constexpr DWORD CloseHoldMilliseconds = 4500;

std::atomic<int> StopCount = 0;
std::atomic<DWORD> FirstEvent = CTRL_C_EVENT;
std::atomic<bool> ProgramStarted = false;

BOOL WINAPI OnControl(DWORD Event) {
  if (StopCount > 0 && !ProgramStarted)
    System().ExitProcess(SecondStopStatus);
  if (StopCount == 0)
    FirstEvent = Event;
  if (StopCount < MostStops)
    ++StopCount;
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT)
    System().Sleep(CloseHoldMilliseconds);
  return TRUE;
}

} // namespace

void InstallStopHandlers(bool Run) {
  ProgramStarted = Run;
  System().SetConsoleCtrlHandler(OnControl, TRUE);
}

bool StopAsked() { return StopCount > 0; }

bool StopByCtrlC() { return StopCount == 0 || FirstEvent == CTRL_C_EVENT; }

std::string StopName() {
  switch (FirstEvent) {
  case CTRL_C_EVENT:
    return "Ctrl+C";
  case CTRL_BREAK_EVENT:
    return "Ctrl+Break";
  case CTRL_CLOSE_EVENT:
    return "the console's closing";
  case CTRL_LOGOFF_EVENT:
    return "the user's logging off";
  case CTRL_SHUTDOWN_EVENT:
    return "the system's shutting down";
  default:
    return "console event " + std::to_string(FirstEvent);
  }
}

int Stops() { return StopCount; }

} // namespace vexmor::log
