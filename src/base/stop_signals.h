#pragma once
// The one stop policy of both programs, below any toolkit: the signals that ask a program to end
// (SIGHUP, SIGINT, SIGTERM; on Windows the console's Ctrl+C, Ctrl+Break, close, log-off and
// shutdown events) raise one stop request, which a capture run reads before each sample, so an
// end is never held back for the rest of a record. The window also hears of each signal through
// a descriptor it watches in its event loop (the self-pipe technique); the recorder only looks at
// the request.
//
// One rule for all of them: a signal that the parent set to be ignored stays ignored. `nohup`
// ignores SIGHUP so that a program outlives its terminal, and a shell without job control ignores
// SIGINT in what it starts with `&`, so that a Ctrl+C meant for the foreground leaves it alone.
// Catching either would undo that choice (a caught signal's handler survives no exec, an ignored
// one does, which is how the choice reaches us). SIGTERM is treated alike: only a deliberate
// parent ignores it.

#include <atomic>
#include <memory>

namespace valomer::base {

// Raised by a stop signal, lowered whenever the signals' route opens or closes. Written from a
// signal handler, hence an atomic that is lock-free on every platform we build for.
std::atomic<bool>& StopRequested();

// The first stop signal's number: 0 while none came. On Windows SIGINT stands for Ctrl+C and
// SIGTERM for the other events.
int StopSignal();

struct StopSignalOptions {
  // POSIX: each signal's number is written there as one byte, without blocking (-1: nowhere).
  int notifyDescriptor = -1;
  // A second signal of a kind already received takes its default action and ends the program
  // at once: the way out of a call that hangs, for a program without an event loop.
  bool secondEndsAtOnce = false;
};

// While it lives the stop signals raise the request (and are written to the descriptor). One at
// a time. Destroying it puts back the former handling.
class StopSignals {
 public:
  explicit StopSignals(StopSignalOptions options = {});
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether `signalNumber` is caught now (false for one the parent left ignored).
  bool Catches(int signalNumber) const;

  struct Former;  // the platform's former handling

 private:
  std::unique_ptr<Former> former_;
};

// From here on a file-size limit (ulimit -f, a quota) makes a write past it fail (EFBIG) like a
// full disk does, instead of ending the program (POSIX: SIGXFSZ ignored). So a save reports it
// and the port's lines are put at rest as after any failed write. Nothing to do on Windows.
void MakeFileSizeLimitAWriteError();

}  // namespace valomer::base
