// Placeholder: the handlers of this file are being written.
#include "main_form.h"

namespace valomer::window {}  // namespace valomer::window
#include <QCloseEvent>
namespace valomer::window {
void MainForm::Form_Load() {}
void MainForm::Form_Unload() {}
void MainForm::UnloadForm() {}
void MainForm::closeEvent(QCloseEvent* event) { event->ignore(); }
}  // namespace valomer::window
