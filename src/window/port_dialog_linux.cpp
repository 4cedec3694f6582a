// The port dialog's word on access, for Linux: a serial device belongs to the group dialout,
// and a user outside it is refused.

#include "port_dialog.h"

namespace valomer::window {

QString PortAccessNote() {
  return QStringLiteral("Za dostop do vrat mora biti uporabnik v skupini dialout.");
}

}  // namespace valomer::window
