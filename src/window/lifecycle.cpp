// Start-up and shutdown: the window's Load and Unload, and the one way the window really closes.
//
// The window offers no close command of its own; the power switch's exit timer and the platform
// (a termination signal, the desktop session ending) end the program, and they all go through
// UnloadForm, so the port is always left with its lines at rest and closed. A process that
// exits behind the event loop's back (the display gone) still runs the Unload: UnloadAtExit.

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>

#include "centring.h"
#include "main_form.h"
#include "module1.h"
#include "module3.h"
#include "operator_seam.h"

namespace valomer::window {

void MainForm::Form_Load() {
  Module3::RemoveCloseCommand(*this);
  // The module usually hangs on COM2; COM1 is the fall-back. Checking Check1 runs the port
  // selection, which opens COM1 afresh and reports there if it is missing too.
  std::int16_t openResult = OpenPortNamed("COM2");
  if (openResult == 0) {
    openResult = OpenPortNamed("COM1");
    Check1->setChecked(true);
    Check2->setChecked(false);
  }
  if (openResult == 0) Say(QStringLiteral("COM Interface Error"), kStyleOk);
  // The module starts unsupplied and idle, whatever state the driver left the lines in.
  Module1::SetDtr(0);
  Module1::SetRts(0);
  Module1::SetTxd(0);
  Zoom = ZoomValue::Whole(20);
  ViewStart = 0;
}

void MainForm::Form_Unload() {
  // A run gives the port back first, its lines at rest.
  StopRepeat();
  StopLog();
  // Supply off first, so the module is never left powered with its control lines floating.
  Module1::SetTxd(0);
  Module1::SetRts(0);
  Module1::SetDtr(0);
  ClosePortInUse();
}

void MainForm::UnloadForm() {
  if (unloaded_) return;
  unloaded_ = true;
  // A box still open (a hint shown during the exit delay, say) would hold its handler and the
  // program with it: the program is ending, so the box goes too.
  CurrentOperatorSeam().DismissOpenBox();
  Form_Unload();
  close();
  QCoreApplication::quit();
}

void MainForm::UnloadAtExit() {
  if (unloaded_) return;
  unloaded_ = true;
  Form_Unload();
}

void MainForm::closeEvent(QCloseEvent* event) {
  // Only UnloadForm closes the window; the frame's button, Alt+F4 and the window manager's
  // delete request are refused, since the power switch is the program's way out.
  if (unloaded_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MainForm::ShowCentred() {
  ShowCentredOnScreen(*this);
}

void MainForm::Say(const QString& prompt, int style, const std::optional<QString>& title) {
  if (unloaded_) return;
  CurrentOperatorSeam().ShowMessage(prompt, style, title);
}

}  // namespace valomer::window
