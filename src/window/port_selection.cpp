// Placeholder: the handlers of this file are being written.
#include "main_form.h"

namespace valomer::window {}  // namespace valomer::window
namespace valomer::window {
void MainForm::Check1_Click() {}
void MainForm::Check2_Click() {}
}  // namespace valomer::window
