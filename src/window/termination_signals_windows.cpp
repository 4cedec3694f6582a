// Termination signals on Windows: a windowed program has no console, so it gets no console
// control events, and the end of the session reaches it through Qt (PlatformEnd), so there is
// nothing to route and the end request is never raised. The session's end waits for a capture
// in progress like every other notification; the system ends a program that keeps it waiting.
#include "platform_end.h"

namespace valomer::window {

std::unique_ptr<TerminationSignals> RouteTerminationSignals(std::function<void()>) {
  return std::make_unique<TerminationSignals>();
}

}  // namespace valomer::window
