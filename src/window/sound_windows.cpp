// Cues on Windows: the system's own asynchronous wave playback, with the path in the ANSI code page.
#include "desktop_seam.h"
#include "native/native_sound.h"

namespace valomer::window {
std::int32_t PlayWaveFile(const QString& path) {
  return native::PlayWaveAsync(path.toLocal8Bit().toStdString());
}
}  // namespace valomer::window
