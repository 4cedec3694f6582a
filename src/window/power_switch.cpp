// The power switch and the delayed exit.
//
// The converter module is supplied while TXD is held in break. The switch keeps no variable:
// its state is which pictures are shown (Image1 off switch / Image2 on switch, Image3 green /
// Image4 red lamp), and the start hint reads Image3. Switching off is also the program's only
// way out: two seconds later the exit timer unloads the window.

#include <QTimer>

#include "allgemein.h"
#include "clickable_image.h"
#include "main_form.h"
#include "module1.h"

namespace valomer::window {

void MainForm::Image1_Click() {
  // During a run or a log the port is its thread's: each record supplies the module for its
  // length and leaves it unsupplied, as a single record does, whatever the switch shows.
  if (!RepeatRunning() && !LogRunning()) Module1::SetTxd(1);
  Image1->hide();
  Image2->show();
  Image3->show();
  Image4->hide();
  Allgemein::PlayCue(Allgemein::CuePath(QStringLiteral("3.wav")));
  RedrawTrace();
  // The tooltip stays as it is: once the exit has begun it keeps saying so.
}

void MainForm::Image2_Click() {
  StopRepeat();
  StopLog();
  Module1::SetTxd(0);
  Allgemein::PlayCue(Allgemein::CuePath(QStringLiteral("3.wav")));
  Image2->hide();
  Image1->show();
  Image3->hide();
  Image4->show();
  Image1->setToolTip(QStringLiteral("Program se zapira"));
  // Switching on again does not cancel the exit, and a second switch-off does not put it off:
  // the program ends two seconds after the first switch-off, as the tooltip has said since.
  if (!Timer1->isActive()) Timer1->start();
}

void MainForm::Timer1_Timer() {
  UnloadForm();
}

}  // namespace valomer::window
