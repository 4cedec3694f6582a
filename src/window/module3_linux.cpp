// Module3 on Linux: window systems here have no per-window system menu to take the close entry
// from. Instead the window manager is asked for a frame without a close button (minimize stays,
// maximize was never offered); closeEvent refuses what still arrives (Alt+F4, a delete request).
#include <QWidget>

#include "module3.h"

namespace Module3 {

void RemoveCloseCommand(QWidget& window) {
  window.setWindowFlag(Qt::WindowCloseButtonHint, false);
}

}  // namespace Module3
