#include "system_ports.h"
#include "windows_com_port.h"

namespace valomer::link {

std::unique_ptr<PortServices> MakePlatformPorts() { return std::make_unique<WindowsComPorts>(); }

// CreateFileA takes a port's own name as its device path. The program uses COM1 and COM2
// alone, as on every platform; other names open nothing.
std::string DefaultDevicePath(const std::string& comName) {
  if (comName == "COM1" || comName == "COM2") return comName;
  return {};
}

}  // namespace valomer::link
