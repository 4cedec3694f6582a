#include "platform_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <cstdlib>
#include <utility>

#include "module1.h"
#include "stop_signals.h"

namespace valomer::window {

namespace {

// What runs if the process exits while a PlatformEnd is alive; empty otherwise. exit() runs its
// handlers on the thread that called it, which for Qt's display-connection check is the one
// thread that runs the window, so nothing else touches this meanwhile.
std::function<void()> exitAction;

extern "C" void RunExitAction() {
  // Taken out first: whatever it does, it runs once.
  const std::function<void()> action = std::exchange(exitAction, {});
  if (action) action();
}

void RunAtExit(std::function<void()> action) {
  static const bool registered = [] {
    // exit() destroys statics and runs handlers in the reverse order of their making. The port
    // services are a static made on first use; made now, before the handler is registered,
    // they are still there when the handler puts the lines at rest.
    static_cast<void>(Module1::CurrentPortServices());
    return std::atexit(RunExitAction) == 0;
  }();
  if (registered) exitAction = std::move(action);
}

}  // namespace

std::atomic<bool>& EndRequested() { return base::StopRequested(); }

PlatformEnd::PlatformEnd(std::function<void()> end, std::function<void()> atExit)
    : signals_(RouteTerminationSignals(end)) {
  // A save past a file-size limit fails with a box, as on a full disk, instead of ending the
  // program with the record lost and the port not given back.
  base::MakeFileSizeLimitAWriteError();
  // The session manager asks first (log-off, shutdown); the application quitting for any other
  // reason is the last chance to leave the port at rest.
  sessionEnd_ = QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest,
                                 [end](QSessionManager&) { end(); });
  quitting_ = QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, [end] { end(); });
  if (atExit) RunAtExit(std::move(atExit));
}

PlatformEnd::~PlatformEnd() {
  exitAction = {};
  QObject::disconnect(sessionEnd_);
  QObject::disconnect(quitting_);
}

}  // namespace valomer::window
