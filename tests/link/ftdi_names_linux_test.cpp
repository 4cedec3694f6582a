// How the FTDI port kind is named on Linux, from names alone: the chips that have it, an
// "ftdi:" value taken apart, and a /dev/serial/by-id link that leads to such a chip, in a
// made-up sysfs under a folder of the test's own (no device is opened).

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ftdi_port_linux.h"
#include "system_ports.h"

namespace valomer::link {
namespace {

namespace fs = std::filesystem;

TEST(FtdiNames, TheChipsWhoseModemPinsBitBang) {
  struct Case {
    std::uint16_t bcd;
    const char* product;
    std::optional<FtdiChip> chip;
  };
  for (const Case& c : {Case{0x0600, "FT232R USB UART", FtdiChip::Ft232r},
                        Case{0x0900, "Single RS232-HS", FtdiChip::Ft232h},
                        Case{0x0700, "Dual RS232-HS", FtdiChip::Ft2232h},
                        Case{0x0800, "Quad RS232-HS", FtdiChip::Ft4232h},
                        Case{0x1000, "FT231X USB UART", FtdiChip::Ft231x},
                        Case{0x1000, "FT230X Basic UART", std::nullopt},
                        Case{0x1000, "", std::nullopt},
                        Case{0x0400, "FT232BM", std::nullopt},
                        Case{0x0500, "FT2232C", std::nullopt}}) {
    EXPECT_EQ(BitBangChipOf(c.bcd, c.product), c.chip) << c.product;
  }
}

// A root with one USB serial adapter as udev and the kernel lay it out.
class MadeUpAdapter {
 public:
  MadeUpAdapter(const std::string& bcd, const std::string& product, const std::string& vendor = "0403",
                const std::string& interface = "00")
      : root_(fs::temp_directory_path() / ("valomer-ftdi-names-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    const fs::path device = root_ / "sys/devices/pci0000:00/usb1/1-2";
    const fs::path iface = device / ("1-2:1." + std::to_string(std::stoi(interface)));
    fs::create_directories(iface / "ttyUSB0");
    Write(device / "idVendor", vendor);
    Write(device / "bcdDevice", bcd);
    Write(device / "product", product);
    Write(device / "serial", "A50285BI");
    Write(iface / "bInterfaceNumber", interface);
    fs::create_directories(root_ / "sys/class/tty/ttyUSB0");
    fs::create_directory_symlink(iface, root_ / "sys/class/tty/ttyUSB0/device");
    fs::create_directories(root_ / "sys/bus/usb/devices");
    fs::create_directory_symlink(device, root_ / "sys/bus/usb/devices/1-2");
    fs::create_directories(root_ / "dev/serial/by-id");
    Write(root_ / "dev/ttyUSB0", "");
    fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id" / kLink);
  }
  ~MadeUpAdapter() { fs::remove_all(root_); }
  std::string Root() const { return root_.string(); }

  static constexpr const char* kLink = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

 private:
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }
  fs::path root_;
};

TEST(FtdiNames, AByIdLinkOfABitBangChipIsItsFtdiName) {
  const std::string link = std::string("/dev/serial/by-id/") + MadeUpAdapter::kLink;
  struct Case {
    const char* name;
    const char* bcd;
    const char* product;
    const char* vendor;
    const char* interface;
    std::optional<std::string> value;
    bool listed;  // among the adapters that keep the timing (channel A of a dual chip is)
  };
  for (const Case& c : {Case{"FT232R", "0600", "FT232R USB UART", "0403", "00", "ftdi:serial=A50285BI", true},
                        Case{"FT230X", "1000", "FT230X Basic UART", "0403", "00", std::nullopt, false},
                        Case{"FT2232H channel B", "0700", "Dual RS232-HS", "0403", "01", std::nullopt, true},
                        Case{"another vendor", "0600", "CP2102", "10c4", "00", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    const MadeUpAdapter adapter(c.bcd, c.product, c.vendor, c.interface);
    EXPECT_EQ(FtdiPortNameForDevice(link, adapter.Root()), c.value);
    EXPECT_EQ(FtdiPortNameForDevice("/dev/ttyUSB0", adapter.Root()), std::nullopt);  // by-id names only
    const std::vector<FtdiAdapter> listed = FtdiAdapters(adapter.Root());
    EXPECT_EQ(listed.size(), c.listed ? 1u : 0u);
    if (c.listed && !listed.empty()) {
      EXPECT_EQ(listed[0].device, "ftdi:serial=A50285BI");
    }
    // The port dialog's list offers the link, marked as timed by the adapter where it opens so.
    const std::vector<PortCandidate> offered = PortCandidates(adapter.Root());
    const auto offer = std::find_if(offered.begin(), offered.end(),
                                    [&](const PortCandidate& candidate) { return candidate.device == link; });
    ASSERT_NE(offer, offered.end());
    EXPECT_EQ(offer->clockedByAdapter, c.value.has_value());
  }
}

}  // namespace
}  // namespace valomer::link
