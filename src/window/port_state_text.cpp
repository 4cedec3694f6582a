/*
 * Turns the link layer's account of a port into the Slovene line the window shows. The
 * one-argument PortStateLine asks link::PortStateOf for the port's current state and passes it to
 * the two-argument form, which calls OpenFailureText only for a failed open.
 */
#include "port_state_text.h"

namespace valomer::window {

// Unknown, or any value not listed here, leaves the switch and gets the closing fallback text.
QString OpenFailureText(link::OpenFailure failure) {
  using link::OpenFailure;
  switch (failure) {
    case OpenFailure::NoSuchPort:
      return QStringLiteral("vrata ne obstajajo");
    case OpenFailure::HeldElsewhere:
      return QStringLiteral("vrata drži drug program");
    case OpenFailure::AccessDenied:
      return QStringLiteral("dostop do vrat ni dovoljen");
    case OpenFailure::NotASerialPort:
      return QStringLiteral("naprava ni serijska vrata");
    case OpenFailure::NoPortChosen:
      return QStringLiteral("v nastavitvah ni izbrana nobena naprava");
    case OpenFailure::SettingsRefused:
      return QStringLiteral("nastavitev vrat ni bilo mogoče prebrati");
    case OpenFailure::BadSetting:
      return QStringLiteral("nastavitev vrat ni veljavna");
    case OpenFailure::Unknown:
      break;
  }
  return QStringLiteral("vzrok ni znan");
}

// Closed and NotOpened read the same: only Open and Failed get their own wording.
QString PortStateLine(const QString& port, const link::PortState& state) {
  using Stage = link::PortState::Stage;
  switch (state.stage) {
    case Stage::Open:
      return QStringLiteral("%1: v uporabi").arg(port);
    case Stage::Failed:
      return QStringLiteral("%1: ni na voljo — %2").arg(port, OpenFailureText(state.failure));
    case Stage::Closed:
    case Stage::NotOpened:
      break;
  }
  return QStringLiteral("%1: ni v uporabi").arg(port);
}

// The port name is taken as Latin-1, which plain names like "COM1" fit.
QString PortStateLine(const char* port) {
  return PortStateLine(QString::fromLatin1(port), link::PortStateOf(port));
}

}  // namespace valomer::window
