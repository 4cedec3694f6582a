// An FTDI adapter's port name as the settings file and the variables give it.

#include "ftdi_port_name.h"

#include <gtest/gtest.h>

#include <string>

namespace valomer::link {
namespace {

TEST(FtdiPortName, PicksTheAdapterByItsSerialNumber) {
  const struct {
    const char* name;
    const char* serial;  // nullptr: refused
    const char* said;    // a part of the refusal's line
  } cases[] = {
      {"ftdi:serial=A50285BI", "A50285BI", ""},
      {"ftdi:serial=FT4ABC-12_x", "FT4ABC-12_x", ""},
      {"ftdi:serial=0123456789ABCDEF", "0123456789ABCDEF", ""},
      {"ftdi:serial=0123456789ABCDEFG", nullptr, "is no FTDI serial number (up to 16"},
      {"ftdi:serial=", nullptr, "has an empty serial number: an FTDI adapter is named ftdi:serial=NUMBER"},
      {"ftdi:", "", ""},  // the one adapter attached
      {"ftdi:A50285BI", nullptr, "names no serial number"},
      {"ftdi:serial=A5 0285", nullptr, "'A5 0285' is no FTDI serial number"},
      // What would end the settings line, or the terminal's peace, is quoted escaped.
      {"ftdi:serial=A5\n", nullptr, "'A5\\n' is no FTDI serial number"},
      {"ftdi:serial=A5,chip=ft232r", nullptr, "is no FTDI serial number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsFtdiPortName(c.name));
    std::string why;
    const auto address = ParseFtdiPortName(c.name, why);
    if (c.serial == nullptr) {
      EXPECT_FALSE(address.has_value());
      EXPECT_NE(why.find(c.said), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    } else {
      ASSERT_TRUE(address.has_value()) << why;
      EXPECT_EQ(address->serial, c.serial);
      EXPECT_EQ(FtdiPortName(*address), c.name);
    }
  }
}

// Any other name is another kind's, and gets no word from here.
TEST(FtdiPortName, OtherNamesAreNotItsOwn) {
  for (const char* name : {"COM5", "/dev/ttyUSB0", "sim:wave=sine", "FTDI:serial=A50285BI", "tty:/dev/ttyUSB0",
                           "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsFtdiPortName(name));
    std::string why = "untouched";
    EXPECT_FALSE(ParseFtdiPortName(name, why).has_value());
    EXPECT_EQ(why, "untouched");
  }
}

}  // namespace
}  // namespace valomer::link
