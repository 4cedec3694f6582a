#pragma once
// The serial ports of Windows as PortServices: each call is the one Win32 serial-port call
// that the line routines stand on, with the results passed through and never inspected; only
// a failed open also writes its one line to stderr (the name and the system's reason).

#include <cstdint>
#include <string>

#include "port_services.h"

namespace valomer::link {

class WindowsComPorts final : public PortServices {
 public:
  // `name` is a device name such as "COM12" or "\\.\COM12", or a path, in UTF-8; a COM name is
  // opened in the device namespace (DeviceNamespaceName). Opened for reading and writing,
  // exclusively, synchronously, never configured.
  Handle Open(const std::string& name) override;
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;
};

// `name` as the open gives it to Windows: a COM name ("COM12", "com3") in the device namespace
// ("\\.\COM12"), any other name (a path, "\\.\COM1" already) as it is.
std::string DeviceNamespaceName(const std::string& name);

}  // namespace valomer::link
