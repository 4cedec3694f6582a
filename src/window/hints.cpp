// The start hint and the About box: two fixed modal boxes with the information icon.
//
// Each prompt is two lines joined by a lone carriage return; the first line ends in blanks.

#include "clickable_image.h"
#include "main_form.h"
#include "operator_seam.h"

namespace valomer::window {

void MainForm::Command1_MouseMove() {
  // The green lamp is the power state the operator sees; the TXD line itself is not asked
  // (a capture run takes it out of break without changing the pictures).
  if (!Image3->isHidden()) return;
  Say(QStringLiteral("Vključi zunanji modul") + QString(10, u' ') + u'\r' +
          QStringLiteral("in nato pritisni start !"),
      kStyleOkInformation, QStringLiteral("Osciloskop ni vključen !"));
}

void MainForm::NO_Click() {
  Say(QStringLiteral("Digitalni osciloskop") + QString(8, u' ') + u'\r' +
          QStringLiteral("na računalniku"),
      kStyleOkInformation, QStringLiteral("Avtor: Morvek"));
}

}  // namespace valomer::window
