#pragma once
// The system's ports as Module1 uses them by default. "COM1" and "COM2" go to the simulated
// converter module when VALOMER_COM1 / VALOMER_COM2 begins with "sim", to the device that the
// variable names otherwise, and without a variable to the platform's own port of that name.

#include <memory>
#include <string>

#include "port_services.h"

namespace valomer::link {

// The process-wide instance that Module1 starts with.
PortServices& SystemPorts();

// Platform part, one file per platform (system_ports_linux.cpp, system_ports_windows.cpp):
// the real port services, and the device that a COM name stands for when no variable names one.
std::unique_ptr<PortServices> MakePlatformPorts();
std::string DefaultDevicePath(const std::string& comName);

}  // namespace valomer::link
