#include "system_ports.h"
#include "com_port_windows.h"

namespace valomer::link {

std::unique_ptr<PortServices> MakePlatformPorts() { return std::make_unique<WindowsComPorts>(); }

// The ports by their names in the Win32 device namespace (\\.\COM1), the form that reaches
// the device itself without the DOS-name translation of a plain "COM1". The program uses COM1
// and COM2 alone, as on every platform; other names open nothing.
std::string DefaultDevicePath(const std::string& comName) {
  if (comName == "COM1" || comName == "COM2") return "\\\\.\\" + comName;
  return {};
}

// The user's roaming application data, where Windows programs keep their settings.
std::string PortSettingsPath(const Environment& environment) {
  const auto appData = environment("APPDATA");
  if (!appData || appData->empty()) return {};
  return *appData + "\\valomer\\ports.conf";
}

// Windows names its ports COM1, COM2, ...; which of them exist is the Device Manager's to
// say, and a user types the name.
std::vector<std::string> PortCandidates(const std::string& /*root*/) { return {}; }

}  // namespace valomer::link
