// Termination signals on Windows: a windowed program gets no console signals, and the end of the
// session reaches it through Qt (PlatformEnd), so there is nothing to route.
#include "platform_end.h"

namespace valomer::window {

std::unique_ptr<TerminationSignals> RouteTerminationSignals(std::function<void()>) {
  return std::make_unique<TerminationSignals>();
}

}  // namespace valomer::window
