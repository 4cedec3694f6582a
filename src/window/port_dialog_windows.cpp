// The port dialog's word on the ports, for Windows: any user may open a port that no other
// program holds; what a user needs is its COM name, which Device Manager shows.

#include "port_dialog.h"

namespace valomer::window {

QString PortAccessNote() {
  return QStringLiteral("Vrata so tista, ki jih upravitelj naprav našteje pod »Vrata (COM in LPT)«.");
}

}  // namespace valomer::window
