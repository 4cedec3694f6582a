#pragma once
// The name of an FTDI adapter's port as the settings file and the variables give it:
//
//     COM2 = ftdi:serial=A50285BI
//     COM2 = ftdi:
//
// the adapter picked by the serial number its chip reports on USB (FTDI programs one into
// each chip; it stays with the adapter whatever socket it is in), so that with several
// adapters the one meant is taken; or, bare, the one adapter attached, refused where there are
// several. Every platform reads the name the same way; what opens the
// chip is each platform's own.

#include <optional>
#include <string>
#include <string_view>

namespace valomer::link {

inline constexpr std::string_view kFtdiPortPrefix = "ftdi:";

// Whether `name` is meant as an FTDI adapter's port at all: it begins with "ftdi:". Such a
// name is never a device path, even where it would be a valid one.
bool IsFtdiPortName(std::string_view name);

// The longest serial number a chip holds: FTDI's chips report at most 16 characters.
inline constexpr std::size_t kLongestFtdiSerial = 16;

struct FtdiPortAddress {
  std::string serial;  // 1 to 16 characters, letters, digits, '-' and '_'; empty: the one attached
  bool operator==(const FtdiPortAddress&) const = default;
};

// The adapter `name` picks: "ftdi:serial=" and its serial number, or "ftdi:" alone. Nothing
// for any other name, with `why` saying in one line what is wrong with one that begins "ftdi:" (and left
// alone for one that does not).
std::optional<FtdiPortAddress> ParseFtdiPortName(std::string_view name, std::string& why);

// The name that picks `address`: "ftdi:serial=A50285BI", or "ftdi:".
std::string FtdiPortName(const FtdiPortAddress& address);

}  // namespace valomer::link
