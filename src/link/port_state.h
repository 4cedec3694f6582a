#pragma once
// What became of each port's last opening, as Module1 saw it: in use, given back, never opened,
// or refused and why. The window shows it where a user looks after "COM1 not available" (the
// port dialog, the check boxes' tooltips), since the reason's line on stderr reaches no one who
// started the program from a menu. The kinds are the backends' (failure_report.h); their
// wording is the window's.

#include <string>
#include <string_view>

#include "failure_report.h"

namespace valomer::link {

struct PortState {
  enum class Stage {
    NotOpened,  // no open of this port yet
    Open,       // the port in use
    Closed,     // opened and given back since
    Failed,     // its last open failed, for `failure`
  };
  Stage stage = Stage::NotOpened;
  OpenFailure failure = OpenFailure::Unknown;  // Failed only
};

// The state of "COM1", "COM2" (any name Module1 opened).
PortState PortStateOf(std::string_view port);

// Module1's notes: an open of `port` that succeeded or failed (the failure's kind is the one the
// backend reported during the open), and the close of the port in use.
void NoteOpened(const std::string& port, bool opened);
void NoteClosed();

// Every port back to NotOpened, for a test that starts from nothing.
void ForgetPortStates();

}  // namespace valomer::link
