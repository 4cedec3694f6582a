#pragma once
// Port services on Linux serial devices (/dev/ttyS*, /dev/ttyUSB*, ...): a handle is the
// file descriptor of the open device. See linux_tty_port.cpp for how and why.

#include <set>
#include <string>

#include "port_services.h"

namespace valomer::link {

class LinuxTtyPorts : public PortServices {
 public:
  LinuxTtyPorts() = default;
  // Closes every device still open.
  ~LinuxTtyPorts() override;
  LinuxTtyPorts(const LinuxTtyPorts&) = delete;
  LinuxTtyPorts& operator=(const LinuxTtyPorts&) = delete;

  // `devicePath` is a path such as "/dev/ttyS0". On failure writes one line to stderr.
  Handle Open(const std::string& devicePath) override;
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;

 private:
  bool Owns(Handle handle) const { return open_.contains(handle); }

  std::set<int> open_;  // descriptors this object opened and has not closed
};

}  // namespace valomer::link
