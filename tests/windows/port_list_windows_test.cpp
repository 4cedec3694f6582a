// The ports offered to pick on Windows, read from the test's own Wine prefix (or the Windows
// machine it runs on): ports added to the registry's SERIALCOMM map are listed by their names,
// a device of the Ports class by the friendly name Device Manager shows, each once, in the order
// of their numbers. Only names are added, and taken away again: no device is behind them, and
// listing opens none.

#include <windows.h>
// After windows.h, which they need.
#include <devguid.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "system_ports.h"

namespace {

using valomer::link::PortCandidate;
using valomer::link::PortCandidates;

constexpr const wchar_t* kMap = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One SERIALCOMM entry for the life of the object, as a serial driver writes it.
class MappedPort {
 public:
  MappedPort(const wchar_t* device, const wchar_t* comName) : device_(device) {
    HKEY map = nullptr;
    ok_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMap, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &map,
                          nullptr) == ERROR_SUCCESS;
    if (!ok_) return;
    const DWORD bytes = static_cast<DWORD>((wcslen(comName) + 1) * sizeof(wchar_t));
    ok_ = RegSetValueExW(map, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(comName), bytes) == ERROR_SUCCESS;
    RegCloseKey(map);
  }
  ~MappedPort() {
    HKEY map = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMap, 0, KEY_SET_VALUE, &map) != ERROR_SUCCESS) return;
    RegDeleteValueW(map, device_.c_str());
    RegCloseKey(map);
  }
  MappedPort(const MappedPort&) = delete;
  MappedPort& operator=(const MappedPort&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::wstring device_;
  bool ok_ = false;
};

// A device of the Ports class, registered with a friendly name and its COM name, as a USB
// adapter's driver leaves it; removed again at the end.
class PortsClassDevice {
 public:
  PortsClassDevice(const wchar_t* friendlyName, const wchar_t* comName) {
    devices_ = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    if (devices_ == INVALID_HANDLE_VALUE) return;
    device_.cbSize = sizeof device_;
    if (!SetupDiCreateDeviceInfoW(devices_, L"Ports", &GUID_DEVCLASS_PORTS, nullptr, nullptr, DICD_GENERATE_ID,
                                  &device_)) {
      return;
    }
    created_ = true;
    const auto property = [&](DWORD which, const wchar_t* text) {
      return SetupDiSetDeviceRegistryPropertyW(devices_, &device_, which, reinterpret_cast<const BYTE*>(text),
                                               static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    if (!property(SPDRP_FRIENDLYNAME, friendlyName)) return;
    if (!SetupDiRegisterDeviceInfo(devices_, &device_, 0, nullptr, nullptr, nullptr)) return;
    const HKEY key = SetupDiCreateDevRegKeyW(devices_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) return;
    const DWORD bytes = static_cast<DWORD>((wcslen(comName) + 1) * sizeof(wchar_t));
    ok_ = RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(comName), bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~PortsClassDevice() {
    if (created_) SetupDiRemoveDevice(devices_, &device_);
    if (devices_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices_);
  }
  PortsClassDevice(const PortsClassDevice&) = delete;
  PortsClassDevice& operator=(const PortsClassDevice&) = delete;
  bool Ok() const { return ok_; }

 private:
  HDEVINFO devices_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool created_ = false;
  bool ok_ = false;
};

// The candidates among `all` whose COM numbers the test added.
std::vector<PortCandidate> Added(const std::vector<PortCandidate>& all) {
  std::vector<PortCandidate> added;
  for (const PortCandidate& candidate : all) {
    for (const char* name : {"COM47", "COM48", "COM201"}) {
      if (candidate.device == name) added.push_back(candidate);
    }
  }
  return added;
}

TEST(PortListOnWindows, TheRegistrysPortsAreListedByNumber) {
  const std::vector<PortCandidate> before = PortCandidates();
  {
    const MappedPort high(L"\\Device\\ValomerTest201", L"COM201");
    const MappedPort low(L"\\Device\\ValomerTest47", L"COM47");
    const MappedPort printer(L"\\Device\\ValomerTestLpt", L"LPT7");  // a printer port is no serial port
    ASSERT_TRUE(high.Ok() && low.Ok() && printer.Ok()) << "cannot write SERIALCOMM (not an administrator?)";

    const std::vector<PortCandidate> listed = PortCandidates();
    EXPECT_EQ(Added(listed), (std::vector<PortCandidate>{{"COM47", "COM47"}, {"COM201", "COM201"}}));
    EXPECT_TRUE(
        std::none_of(listed.begin(), listed.end(), [](const PortCandidate& c) { return c.device.starts_with("LPT"); }));
    EXPECT_EQ(listed.size(), before.size() + 2);
  }
  EXPECT_EQ(PortCandidates(), before) << "the entries are gone again";
}

// Device Manager's name where the Ports class has the port; a port both there and in SERIALCOMM
// is listed once, by that name.
TEST(PortListOnWindows, APortsClassDeviceShowsItsFriendlyName) {
  const PortsClassDevice adapter(L"USB Serial Port (COM48)", L"COM48");
  if (!adapter.Ok()) GTEST_SKIP() << "this system's SetupAPI registers no Ports class device for a test";
  const MappedPort mapped(L"\\Device\\ValomerTest48", L"COM48");
  ASSERT_TRUE(mapped.Ok());
  EXPECT_EQ(Added(PortCandidates()), (std::vector<PortCandidate>{{"COM48", "USB Serial Port (COM48)"}}));
}

}  // namespace
