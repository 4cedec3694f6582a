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
  // `name` is a device name such as "COM1" or "\\.\COM12", in UTF-8 (or already in the ANSI
  // code page, as the C runtime's environment delivers it). Opened for reading and writing,
  // exclusively, synchronously, never configured.
  Handle Open(const std::string& name) override;
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;
};

// The program's UTF-8 text in the system's ANSI code page, for the "A" calls of Win32. Text
// that is not UTF-8 is returned unchanged: it came from an ANSI source already.
std::string ToAnsiCodePage(const std::string& text);

}  // namespace valomer::link
