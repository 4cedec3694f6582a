// Windows: the default ports, the settings file's folder and the ports to pick.
//
// The list of ports is what Device Manager shows under "Ports (COM & LPT)": SetupAPI's Ports
// device class, each device's friendly name ("USB Serial Port (COM5)") and its COM name (the
// "PortName" value under the device's hardware key). The registry's SERIALCOMM map, which every
// serial driver fills in with the names it serves, adds the ports of drivers that register no
// device of that class (virtual port pairs, Wine's serial layer); those show by name alone.
// Only names are read: no port is opened.

#include <windows.h>
// After windows.h, which they need.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "com_port_windows.h"
#include "ftdi_port_name.h"
#include "ftdi_port_windows.h"
#include "system_ports.h"
#include "wide_text.h"

namespace valomer::link {

namespace {

// The number of a COM name ("COM12" → 12), 0 for anything else (LPT1, a name of no port).
unsigned long ComNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 10) return 0;
  const std::string_view prefix = name.substr(0, 3);
  if (prefix != "COM" && prefix != "com" && prefix != "Com") return 0;
  unsigned long number = 0;
  for (const char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

// A string value of an open key in UTF-8; empty when it is missing or not a string.
std::string StringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return base::Utf8FromWide(text);
}

// COM number → its label, from the Ports class.
void AddClassPorts(std::map<unsigned long, PortCandidate>& ports) {
  const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string name = StringValue(key, L"PortName");
    RegCloseKey(key);
    const unsigned long number = ComNumber(name);
    if (number == 0) continue;
    wchar_t friendly[256] = {};
    DWORD type = 0;
    const bool named = SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                                         reinterpret_cast<BYTE*>(friendly),
                                                         sizeof friendly - sizeof(wchar_t), nullptr) &&
                       type == REG_SZ && friendly[0] != L'\0';
    ports[number] = {name, named ? base::Utf8FromWide(friendly) : name};
  }
  SetupDiDestroyDeviceInfoList(devices);
}

// The SERIALCOMM map's names that the class did not give.
void AddMappedPorts(std::map<unsigned long, PortCandidate>& ports) {
  HKEY map = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &map) !=
      ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256] = {};
    DWORD valueLength = static_cast<DWORD>(std::size(valueName));
    const LONG result = RegEnumValueW(map, index, valueName, &valueLength, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) continue;
    const std::string name = StringValue(map, valueName);
    const unsigned long number = ComNumber(name);
    if (number != 0 && !ports.contains(number)) ports[number] = {name, name};
  }
  RegCloseKey(map);
}

}  // namespace

namespace {

// COM ports, and FTDI adapters by their "ftdi:" names; each later call goes where its
// handle came from, which the FTDI kind's own range tells.
class WindowsPorts final : public PortServices {
 public:
  Handle Open(const std::string& name) override {
    return IsFtdiPortName(name) ? ftdi_.Open(name) : com_.Open(name);
  }
  void Close(Handle handle) override { Of(handle).Close(handle); }
  void EscapeFunction(Handle handle, Escape code) override { Of(handle).EscapeFunction(handle, code); }
  void GetModemStatus(Handle handle, std::uint32_t& status) override { Of(handle).GetModemStatus(handle, status); }
  RecordStreaming* Streaming(Handle handle) override { return Of(handle).Streaming(handle); }

 private:
  PortServices& Of(Handle handle) {
    return FtdiD2xxPorts::IsItsHandle(handle) ? static_cast<PortServices&>(ftdi_) : com_;
  }

  WindowsComPorts com_;
  FtdiD2xxPorts ftdi_;
};

}  // namespace

std::unique_ptr<PortServices> MakePlatformPorts() {
  return std::make_unique<WindowsPorts>();
}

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

// No manual page here: the example says what a value is.
std::string_view NewSettingsComment() {
  return "# Valomer's serial ports: a COM port as Device Manager lists it under\n"
         "# \"Ports (COM & LPT)\", e.g. COM2 = COM5. VALOMER_COM1 and VALOMER_COM2,\n"
         "# where set, count instead of these lines.\n";
}

std::vector<PortCandidate> PortCandidates(const std::string& /*root*/) {
  std::map<unsigned long, PortCandidate> ports;
  AddClassPorts(ports);
  AddMappedPorts(ports);
  std::vector<PortCandidate> candidates;
  for (auto& [number, candidate] : ports) candidates.push_back(std::move(candidate));
  // The FTDI adapters after the COM ports, by their serial numbers; none without FTDI's
  // library. Each is also among the COM ports, as its virtual COM port: the same adapter,
  // driven the old way.
  FtdiD2xxPorts ftdi;
  for (PortCandidate& candidate : ftdi.Candidates()) candidates.push_back(std::move(candidate));
  return candidates;
}

}  // namespace valomer::link
