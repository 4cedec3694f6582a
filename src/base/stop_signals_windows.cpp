// The stop signals on Windows: the console's control events. Ctrl+C stands for SIGINT; Ctrl+Break,
// closing the console, logging off and shutting down for SIGTERM. Ctrl+C is switched back on for
// this process: Windows passes its "ignore Ctrl+C" flag down to every child as a side effect of
// how the parent was started (a new process group has it on), not as a choice like nohup's, and a
// console program that Ctrl+C cannot stop is not what a Windows user expects. A windowed program
// has no console and gets none of these events.

#include <windows.h>

#include <csignal>

#include "stop_signals.h"

namespace valomer::base {

namespace {

constinit std::atomic<bool> stopRequested{false};
constinit std::atomic<int> stopSignal{0};
constinit std::atomic<bool> secondEndsAtOnce{false};

BOOL WINAPI OnControlEvent(DWORD event) {
  const int number = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  const bool first = stopSignal.compare_exchange_strong(none, number);
  if (!first && none == number && secondEndsAtOnce.load()) return FALSE;  // the default: end now
  stopRequested.store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this handler returns: give the main thread the time the system
    // allows to put the lines at rest and return from main, which ends the process first.
    Sleep(4000);
  }
  return TRUE;
}

}  // namespace

struct StopSignals::Former {};

std::atomic<bool>& StopRequested() { return stopRequested; }

int StopSignal() { return stopSignal.load(); }

StopSignals::StopSignals(StopSignalOptions options) : former_(std::make_unique<Former>()) {
  stopRequested.store(false);
  stopSignal.store(0);
  secondEndsAtOnce.store(options.secondEndsAtOnce);
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
  stopRequested.store(false);
}

bool StopSignals::Catches(int signalNumber) const { return signalNumber == SIGINT || signalNumber == SIGTERM; }

// No signal ends a program at a file-size limit here.
void MakeFileSizeLimitAWriteError() {}

}  // namespace valomer::base
