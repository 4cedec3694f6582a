#pragma once
// Port services on Linux serial devices (/dev/ttyS*, /dev/ttyUSB*, ...): a handle is the
// file descriptor of the open device. See tty_port_linux.cpp for how and why.

#include <termios.h>

#include <map>
#include <string>

#include "port_services.h"

namespace valomer::link {

class LinuxTtyPorts : public PortServices {
 public:
  LinuxTtyPorts() = default;
  // Gives back and closes every device still open.
  ~LinuxTtyPorts() override;
  LinuxTtyPorts(const LinuxTtyPorts&) = delete;
  LinuxTtyPorts& operator=(const LinuxTtyPorts&) = delete;

  // `devicePath` is a path such as "/dev/ttyS0". A terminal without modem lines is refused like
  // a missing port. On failure writes one line to stderr.
  Handle Open(const std::string& devicePath) override;
  // Gives the port back as it was found (settings, exclusive mode), then closes it.
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;

 private:
  bool Owns(Handle handle) const { return open_.contains(handle); }

  // Descriptors this object opened and has not closed, each with the port's settings as they
  // were before the open, to be put back.
  std::map<int, termios> open_;
};

}  // namespace valomer::link
