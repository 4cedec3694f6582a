#pragma once
// Module1: one serial port seen as single lines. Three outputs (DTR, RTS, and TXD through the
// break state) and four inputs (CTS, DSR, RI, DCD). No data byte is ever sent or received.
//
// Each routine is exactly one call of the port services on the one handle that the module
// keeps. Results of the services are not inspected: on a handle that is no open port the
// outputs have no effect and every read gives 0.

#include <cstdint>
#include <string_view>

#include "port_services.h"
#include "scoped_seam.h"

namespace Module1 {

// The handle of the port in use: 0 before the first OpenPort, then whatever the last open
// returned (-1 after a failed one).
extern valomer::link::Handle PortHandle;

// Opens the port named by the first four characters of `name` ("COM10" opens "COM1").
// Returns 0 when it did not open, non-zero otherwise. Does not close a port already open.
std::int16_t OpenPort(std::string_view name);
void ClosePort();

// Only exactly 1 asserts the line (TXD: holds it in break); every other value clears it.
void SetDtr(std::int16_t v);
void SetRts(std::int16_t v);
void SetTxd(std::int16_t v);

// 1 while the input is on, otherwise 0.
std::int16_t ReadCts();
std::int16_t ReadDsr();
std::int16_t ReadRi();
std::int16_t ReadDcd();
// All four inputs at once: CTS = 1, DSR = 2, RI = 4, DCD = 8.
std::int16_t ReadInputs();

// The open port's whole-record streaming (port_services.h), where its kind has it; nullptr
// otherwise. The capture asks, never which kind of port it is.
valomer::link::RecordStreaming* PortStreaming();

// Puts back the services and the PortHandle that were in use when it was made.
using ScopedPortServices = valomer::base::ScopedSeam<valomer::link::PortServices, valomer::link::Handle>;

// The services the routines call. By default the system's ports (link/system_ports.h); tests
// and tools put their own in place for as long as they hold the guard. PortHandle is left as
// it is: a double that passes the calls on may come in while a port is open.
[[nodiscard]] ScopedPortServices UsePortServices(valomer::link::PortServices& services);
valomer::link::PortServices& CurrentPortServices();

}  // namespace Module1
