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
  // The most that a transfer's readings, or the record's end, came later than the device's clock
  // allows: about as long as its clock stood still.
  double overrunMs = 0.0;
  std::string failure;     // empty when whole; otherwise one line why, the lines at rest
};

// What an adapter's loop-back check found (a jumper from DTR to DSR): see RecordStreaming.
struct LoopbackCheck {
  std::size_t bytes = 0;              // streamed, and as many read back
  std::int64_t stepsPerSecond = 0;    // the device's rate
  std::size_t wrong = 0;              // readings whose DSR was not what DTR had been
  std::size_t firstWrong = 0;         // the first of them (when any), from 0
  double chipMs = 0.0;                // the stream's length by the device's clock
  double hostMs = 0.0;                // how long it took by the host's
  double overrunMs = 0.0;             // as StreamedRecord's
  bool mayHaveStalled = false;
  bool stopped = false;
  std::string failure;                // empty when it ran whole; otherwise one line why

  bool Passed() const { return failure.empty() && !stopped && wrong == 0 && !mayHaveStalled; }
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
  // Streams a known pattern of `bytes` steps on DTR with the rest of the lines at rest, for a
  // device with DTR jumpered to DSR, and checks every reading and the time (what a user with
  // the hardware runs to tell whether the chip keeps time).
  virtual LoopbackCheck CheckLoopback(Handle handle, std::size_t bytes, const std::atomic<bool>* stop) = 0;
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
