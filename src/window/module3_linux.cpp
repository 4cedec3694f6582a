// Placeholder: being written.
#include "module3.h"

namespace Module3 {
void RemoveCloseCommand(QWidget&) {}
}  // namespace Module3
