// Placeholder: the desktop seam is being written.
#include "desktop_seam.h"

namespace valomer::window {

DesktopSeam& DesktopSeam::Instance() {
  static DesktopSeam seam;
  return seam;
}

void DesktopSeam::ShowMessage(const QString&, int, const std::optional<QString>&) {}
std::int32_t DesktopSeam::PlaySound(const QString& path) { return PlayWaveFile(path); }
void DesktopSeam::DismissOpenBox() {}

}  // namespace valomer::window
