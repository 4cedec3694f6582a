#pragma once
// Module3: the window menu.

class QWidget;

namespace Module3 {

// Takes the close command away from the window, so that the operator has no way to close it:
// the power switch is the program's only way out.
void RemoveCloseCommand(QWidget& window);

}  // namespace Module3
