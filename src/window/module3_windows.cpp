// Module3 on Windows: the close entry leaves the window's own system menu, which also disables
// the title bar's close button and Alt+F4.
#include <QWidget>
#include <cstdint>

#include "module3.h"
#include "native/native_system_menu.h"

namespace Module3 {

void RemoveCloseCommand(QWidget& window) {
  valomer::window::native::RemoveCloseCommand(static_cast<std::uintptr_t>(window.winId()));
}

}  // namespace Module3
