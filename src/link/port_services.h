#pragma once
// The four serial-port services that the line routines of Module1 stand on. They mirror the
// platform calls one for one (open, close, escape function, modem status), so that Module1
// keeps the exact shape of its routines whatever the platform: a real Linux tty, a real
// Windows COM port, or the simulated converter module.

#include <cstdint>
#include <string>

namespace valomer::link {

// A port handle as Module1 keeps it: a 32-bit value, -1 after a failed open.
using Handle = std::int32_t;
inline constexpr Handle kInvalidHandle = -1;

// Escape codes, with the values of the Windows escape function.
enum class Escape : std::uint32_t {
  SetRts = 3,
  ClrRts = 4,
  SetDtr = 5,
  ClrDtr = 6,
  SetBreak = 8,
  ClrBreak = 9,
};

// Modem status bits, with the values of the Windows modem status word.
inline constexpr std::uint32_t kCtsOn = 0x10;
inline constexpr std::uint32_t kDsrOn = 0x20;
inline constexpr std::uint32_t kRingOn = 0x40;
inline constexpr std::uint32_t kRlsdOn = 0x80;  // carrier detect (DCD)

class PortServices {
 public:
  virtual ~PortServices() = default;

  // Opens the named port for exclusive, synchronous use. Returns the handle, or kInvalidHandle
  // when the port does not exist or is held elsewhere.
  virtual Handle Open(const std::string& name) = 0;
  // Releases the port. A handle that is no open port is ignored.
  virtual void Close(Handle handle) = 0;
  // One line change. On a handle that is no open port the call has no effect.
  virtual void EscapeFunction(Handle handle, Escape code) = 0;
  // Fills in the modem status word. On failure the word is left as the caller set it.
  virtual void GetModemStatus(Handle handle, std::uint32_t& status) = 0;
};

}  // namespace valomer::link
