// Placeholder: the Qt Multimedia cue player is being written.
#include "desktop_seam.h"

namespace valomer::window {
std::int32_t PlayWaveFile(const QString&) { return 0; }
}  // namespace valomer::window
