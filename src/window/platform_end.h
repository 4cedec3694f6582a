#pragma once
// The platform's ways of ending the program: a termination signal (SIGTERM, SIGHUP, SIGINT) and
// the desktop session ending. Each runs `end` as an ordinary notification of the event loop,
// never from inside a signal handler, so it meets the window's state between handlers, like a
// tick of the exit timer does. The program passes MainForm::UnloadForm.

#include <QMetaObject>
#include <functional>
#include <memory>

namespace valomer::window {

// The signal part, one file per platform (termination_signals_posix.cpp, ..._windows.cpp).
// What it returns keeps the route open; destroying it puts the former signal handling back.
class TerminationSignals {
 public:
  virtual ~TerminationSignals() = default;
};
std::unique_ptr<TerminationSignals> RouteTerminationSignals(std::function<void()> end);

// Needs the application object. One at a time.
class PlatformEnd {
 public:
  explicit PlatformEnd(std::function<void()> end);
  ~PlatformEnd();
  PlatformEnd(const PlatformEnd&) = delete;
  PlatformEnd& operator=(const PlatformEnd&) = delete;

 private:
  std::unique_ptr<TerminationSignals> signals_;
  QMetaObject::Connection sessionEnd_;
  QMetaObject::Connection quitting_;
};

}  // namespace valomer::window
