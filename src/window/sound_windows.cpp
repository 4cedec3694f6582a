// Cues on Windows: the system's own asynchronous wave playback, by the path's wide form.
#include "desktop_seam.h"
#include "native/native_sound.h"

namespace valomer::window {
std::int32_t PlayWaveFile(const QString& path) {
  return native::PlayWaveAsync(path.toStdWString());
}
}  // namespace valomer::window
