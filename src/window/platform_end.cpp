#include "platform_end.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace valomer::window {

PlatformEnd::PlatformEnd(std::function<void()> end) : signals_(RouteTerminationSignals(end)) {
  // The session manager asks first (log-off, shutdown); the application quitting for any other
  // reason is the last chance to leave the port at rest.
  sessionEnd_ = QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest,
                                 [end](QSessionManager&) { end(); });
  quitting_ = QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, [end] { end(); });
}

PlatformEnd::~PlatformEnd() {
  QObject::disconnect(sessionEnd_);
  QObject::disconnect(quitting_);
}

}  // namespace valomer::window
