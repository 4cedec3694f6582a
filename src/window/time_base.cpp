// Placeholder: the handlers of this file are being written.
#include "main_form.h"

namespace valomer::window {}  // namespace valomer::window
namespace valomer::window {
void MainForm::Option_Click(int) {}
}  // namespace valomer::window
