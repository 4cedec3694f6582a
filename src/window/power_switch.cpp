// Placeholder: the handlers of this file are being written.
#include "main_form.h"

namespace valomer::window {}  // namespace valomer::window
namespace valomer::window {
void MainForm::Image1_Click() {}
void MainForm::Image2_Click() {}
void MainForm::Timer1_Timer() {}
}  // namespace valomer::window
