#include "ftdi_port_name.h"

#include <algorithm>

#include "failure_report.h"

namespace valomer::link {

namespace {

constexpr std::string_view kSerialField = "serial=";

// What FTDI's chips carry as serial numbers: letters and digits as FTDI programs them, and the
// '-' and '_' that vendors' own numbers add. Nothing that could end the settings line or the
// name's field, or mean something else in a D2XX or libusb call.
bool SerialCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

}  // namespace

bool IsFtdiPortName(std::string_view name) { return name.starts_with(kFtdiPortPrefix); }

std::optional<FtdiPortAddress> ParseFtdiPortName(std::string_view name, std::string& why) {
  if (!IsFtdiPortName(name)) return std::nullopt;
  const std::string_view rest = name.substr(kFtdiPortPrefix.size());
  const std::string usage = "an FTDI adapter is named ftdi:serial=NUMBER (e.g. ftdi:serial=A50285BI), or ftdi: where it is the one attached";
  if (rest.empty()) return FtdiPortAddress{};
  if (!rest.starts_with(kSerialField)) {
    why = "'" + Printable(name) + "' names no serial number: " + usage;
    return std::nullopt;
  }
  const std::string_view serial = rest.substr(kSerialField.size());
  if (serial.empty()) {
    why = "'" + Printable(name) + "' has an empty serial number: " + usage;
    return std::nullopt;
  }
  if (serial.size() > kLongestFtdiSerial || !std::all_of(serial.begin(), serial.end(), SerialCharacter)) {
    why = "'" + Printable(serial) + "' is no FTDI serial number (up to " + std::to_string(kLongestFtdiSerial) +
          " letters, digits, '-' or '_')";
    return std::nullopt;
  }
  return FtdiPortAddress{std::string(serial)};
}

std::string FtdiPortName(const FtdiPortAddress& address) {
  if (address.serial.empty()) return std::string(kFtdiPortPrefix);
  return std::string(kFtdiPortPrefix) + std::string(kSerialField) + address.serial;
}

}  // namespace valomer::link
