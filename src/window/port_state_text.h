#pragma once
// A port's state in Slovene, as the port dialog and the check boxes' tooltips show it: in use,
// not in use, or not available and why ("COM1: ni na voljo — vrata drži drug program"). The
// link layer says what happened (port_state.h); the words are the window's.

#include <QString>

#include "port_state.h"

namespace valomer::window {

// Why a port did not open, e.g. "vrata drži drug program".
QString OpenFailureText(link::OpenFailure failure);
// "<port>: <state>" for a state as Module1 left it.
QString PortStateLine(const QString& port, const link::PortState& state);
// The same for the port as it stands now.
QString PortStateLine(const char* port);

}  // namespace valomer::window
