#pragma once
// The platform's ways of ending the program: a termination signal (SIGTERM, SIGHUP, SIGINT), the
// desktop session ending, and the process exiting under the program's feet. One more is turned
// off: a file-size limit (SIGXFSZ) makes a save fail with its box instead of ending the program.
//
// A signal and the session end run `end` as an ordinary notification of the event loop, never
// from inside a signal handler, so it meets the window's state between handlers, like a tick of
// the exit timer does. The program passes MainForm::UnloadForm. A signal also raises the end
// request (EndRequested), which a handler that holds the thread for long reads: the capture run
// stops at its next sample, so the end is not held back for the rest of a record.
//
// Some ends skip the event loop: Qt's X11 backend calls exit(1) when the display connection
// breaks (and Xlib's default I/O error handler does the same). `atExit` runs then, from the
// exit handlers; it must touch nothing of the window system, which is gone. The program passes
// the Unload's line steps (MainForm::UnloadAtExit), so the module is not left supplied.

#include <QMetaObject>
#include <atomic>
#include <functional>
#include <memory>

namespace valomer::window {

// The stop request of the base layer (base::StopRequested), under the window's name: set from
// the signal handler, cleared whenever a route opens or closes.
std::atomic<bool>& EndRequested();

// The signal part, one file per platform (termination_signals_linux.cpp, ..._windows.cpp).
// What it returns keeps the route open; destroying it puts the former signal handling back.
class TerminationSignals {
 public:
  virtual ~TerminationSignals() = default;
};
std::unique_ptr<TerminationSignals> RouteTerminationSignals(std::function<void()> end);

// Needs the application object. One at a time.
class PlatformEnd {
 public:
  explicit PlatformEnd(std::function<void()> end, std::function<void()> atExit = {});
  ~PlatformEnd();
  PlatformEnd(const PlatformEnd&) = delete;
  PlatformEnd& operator=(const PlatformEnd&) = delete;

 private:
  std::unique_ptr<TerminationSignals> signals_;
  QMetaObject::Connection sessionEnd_;
  QMetaObject::Connection quitting_;
};

}  // namespace valomer::window
