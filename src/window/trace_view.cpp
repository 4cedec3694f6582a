// Placeholder: the handlers of this file are being written.
#include "main_form.h"

namespace valomer::window {}  // namespace valomer::window
namespace valomer::window {
void MainForm::RedrawTrace() { ++redrawCount_; }
void MainForm::HScroll1_Change() {}
void MainForm::HScroll2_Change() {}
void MainForm::HScroll2_Scroll() {}
}  // namespace valomer::window
