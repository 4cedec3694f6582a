#include "port_state.h"

#include <map>

namespace valomer::link {

namespace {

// The ports are opened and closed on one thread (the window's, or the recorder's main one).
struct States {
  std::map<std::string, PortState, std::less<>> byPort;
  std::string inUse;  // the port whose open succeeded last and is not closed yet
};

// Never destroyed: a program's exit handlers (the window's Unload when the display goes) close
// the port after the statics made since their registration are gone.
States& AllStates() {
  static States* const states = new States;
  return *states;
}

}  // namespace

PortState PortStateOf(std::string_view port) {
  const States& states = AllStates();
  const auto found = states.byPort.find(port);
  return found == states.byPort.end() ? PortState{} : found->second;
}

void NoteOpened(const std::string& port, bool opened) {
  States& states = AllStates();
  const OpenFailure failure = TakeLastOpenFailure();
  if (opened) {
    states.byPort[port] = {PortState::Stage::Open, OpenFailure::Unknown};
    states.inUse = port;
  } else {
    states.byPort[port] = {PortState::Stage::Failed, failure};
    if (states.inUse == port) states.inUse.clear();
  }
}

void NoteClosed() {
  States& states = AllStates();
  if (states.inUse.empty()) return;
  states.byPort[states.inUse] = {PortState::Stage::Closed, OpenFailure::Unknown};
  states.inUse.clear();
}

void ForgetPortStates() {
  AllStates() = {};
}

}  // namespace valomer::link
