#pragma once
// The four serial-port services that the line routines of Module1 stand on. They mirror the
// platform calls one for one (open, close, escape function, modem status), so that Module1
// keeps the exact shape of its routines whatever the platform: a real Linux tty, a real
// Windows COM port, or the simulated converter module.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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

// A whole record as a port that streams it gives it back.
struct StreamedRecord {
  std::vector<std::int16_t> values;  // samples 1..N, each 0..255; none when it failed or was stopped
  bool stopped = false;              // a stop request ended it; the lines are at rest
  // The device's clock may have stopped during the record (its buffers ran dry or full): the
  // values are right, but their instants are not the 0.2 ms schedule's.
  bool mayHaveStalled = false;
  double overrunMs = 0.0;  // how much longer the record took than its stream by the device's clock
  std::string failure;     // empty when whole; otherwise one line why, the lines at rest
};

// A port kind whose device clocks a whole record out by itself, the conversions' line sequence
// worked out ahead and timed by the device's own clock rather than by the host (an FTDI chip
// in synchronous bit-bang mode). The capture takes records through it where a port has it.
class RecordStreaming {
 public:
  virtual ~RecordStreaming() = default;
  // One record of `samples` samples (1 or more) with the supply on from before the thrown-away
  // conversion to after the last sample, every conversion 0.2 ms after the last; the lines at
  // rest afterwards. `stop`, when given, is watched while it runs.
  virtual StreamedRecord TakeRecord(Handle handle, int samples, const std::atomic<bool>* stop) = 0;
};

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
  // The port's whole-record streaming where its kind has it; nullptr on every other port and
  // on a handle that is no open port.
  virtual RecordStreaming* Streaming(Handle /*handle*/) { return nullptr; }
};

}  // namespace valomer::link
