#include "linux_tty_port.h"
#include "system_ports.h"

namespace valomer::link {

std::unique_ptr<PortServices> MakePlatformPorts() { return std::make_unique<LinuxTtyPorts>(); }

// The PC's first two serial ports, as Linux names them.
std::string DefaultDevicePath(const std::string& comName) {
  if (comName == "COM1") return "/dev/ttyS0";
  if (comName == "COM2") return "/dev/ttyS1";
  return {};
}

}  // namespace valomer::link
