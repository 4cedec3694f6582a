#pragma once
// Port kind "ftdi" on Linux: an FTDI adapter chip driven through libftdi1 over libusb-1.0, its
// modem pins in bit-bang mode, so that a whole record is clocked out by the chip's own clock
// (port_services.h, RecordStreaming). See ftdi_port_linux.cpp for the names it takes and how.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitbang_record.h"
#include "ftdi_port_name.h"
#include "port_services.h"

namespace valomer::link {

// The FTDI chip behind a USB device's release number (bcdDevice) and product string, where its
// modem pins work in synchronous bit-bang mode; nothing for every other chip. The X series share
// one release number: only the FT231X has DTR and DSR among its pins (the FT230X, FT234XD and
// the rest have not), so its product string decides.
std::optional<FtdiChip> BitBangChipOf(std::uint16_t bcdDevice, std::string_view product);

// The "ftdi:serial=..." value for a /dev/serial/by-id path whose adapter is a chip with bit-bang
// (its first interface), found in sysfs under `root`; nothing for any other path. No device is
// opened.
std::optional<std::string> FtdiPortNameForDevice(const std::string& devicePath, const std::string& root = "/");

// An attached adapter whose modem pins the chip can clock itself: it keeps the 0.2 ms timing.
struct FtdiAdapter {
  std::string device;   // "ftdi:serial=A50285BI": what a settings line or a variable holds
  std::string product;  // the product string, "FT232R USB UART"
  std::string serial;
  FtdiChip chip;
  bool operator==(const FtdiAdapter&) const = default;
};
// The attached adapters of that kind, from sysfs under `root`, in the order of their serial
// numbers. No device is opened.
std::vector<FtdiAdapter> FtdiAdapters(const std::string& root = "/");

class LinuxFtdiPorts : public PortServices {
 public:
  // Handles are counted up from here, apart from descriptors and the simulated ports' handles.
  static constexpr Handle kFirstHandle = 0x40000000;

  LinuxFtdiPorts();
  // Gives back every adapter still open, as Close does.
  ~LinuxFtdiPorts() override;
  LinuxFtdiPorts(const LinuxFtdiPorts&) = delete;
  LinuxFtdiPorts& operator=(const LinuxFtdiPorts&) = delete;

  // `name` is an "ftdi:" value. On failure one line (ReportOpenFailure) and nothing touched.
  Handle Open(const std::string& name) override;
  // The lines at rest, the chip back to its UART, the kernel's serial driver given it back.
  void Close(Handle handle) override;
  // Between records each line call is one byte in asynchronous bit-bang mode.
  void EscapeFunction(Handle handle, Escape code) override;
  // The pins read at once (the read-pins request): DSR, CTS, RI, DCD on where their pin is low.
  void GetModemStatus(Handle handle, std::uint32_t& status) override;
  RecordStreaming* Streaming(Handle handle) override;

  struct Adapter;

 private:
  Adapter* Find(Handle handle);

  std::map<Handle, std::unique_ptr<Adapter>> open_;
  Handle next_ = kFirstHandle;
};

}  // namespace valomer::link
