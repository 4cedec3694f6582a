// Module1: each routine is one call of the current port services on PortHandle, with no test
// of the handle and no look at what the call returned. A handle that is no open port is left
// to the services, which then do nothing (and leave the status word at the 0 set here).

#include "module1.h"

#include <string>

#include "port_state.h"
#include "system_ports.h"

namespace Module1 {

using valomer::link::Escape;
using valomer::link::Handle;
using valomer::link::PortServices;

Handle PortHandle = 0;

namespace {

// Picked on first use rather than at static initialisation, so the order in which translation
// units start up does not matter.
PortServices* g_services = nullptr;

PortServices& Services() {
  if (g_services == nullptr) {
    g_services = &valomer::link::SystemPorts();
  }
  return *g_services;
}

void DriveLine(std::int16_t v, Escape assert, Escape clear) {
  Services().EscapeFunction(PortHandle, v == 1 ? assert : clear);
}

// The status word starts at 0 so that a failed read reports every input off.
std::uint32_t ModemStatus() {
  std::uint32_t status = 0;
  Services().GetModemStatus(PortHandle, status);
  return status;
}

std::int16_t ReadLine(std::uint32_t mask) { return (ModemStatus() & mask) == mask ? 1 : 0; }

void PutBack(PortServices& services, const Handle& handle) {
  g_services = &services;
  PortHandle = handle;
}

}  // namespace

// Beside the one call, the port's state is noted for the window (port_state.h): a failure's
// kind is the one reported during this open, so one left from before is dropped first.
std::int16_t OpenPort(std::string_view name) {
  const std::string port(name.substr(0, 4));
  valomer::link::TakeLastOpenFailure();
  PortHandle = Services().Open(port);
  const bool opened = PortHandle > 0;
  valomer::link::NoteOpened(port, opened);
  return opened ? 1 : 0;
}

void ClosePort() {
  Services().Close(PortHandle);
  valomer::link::NoteClosed();
}

void SetDtr(std::int16_t v) { DriveLine(v, Escape::SetDtr, Escape::ClrDtr); }
void SetRts(std::int16_t v) { DriveLine(v, Escape::SetRts, Escape::ClrRts); }
void SetTxd(std::int16_t v) { DriveLine(v, Escape::SetBreak, Escape::ClrBreak); }

std::int16_t ReadCts() { return ReadLine(valomer::link::kCtsOn); }
std::int16_t ReadDsr() { return ReadLine(valomer::link::kDsrOn); }
std::int16_t ReadRi() { return ReadLine(valomer::link::kRingOn); }
std::int16_t ReadDcd() { return ReadLine(valomer::link::kRlsdOn); }

std::int16_t ReadInputs() { return static_cast<std::int16_t>((ModemStatus() / 16) & 15); }

valomer::link::RecordStreaming* PortStreaming() { return Services().Streaming(PortHandle); }

ScopedPortServices UsePortServices(PortServices& services) {
  ScopedPortServices guard(Services(), PortHandle, &PutBack);
  g_services = &services;
  return guard;
}

PortServices& CurrentPortServices() { return Services(); }

}  // namespace Module1
