#pragma once
// The host's side of a record streamed to an FTDI chip in synchronous bit-bang mode: the
// record's bytes (bitbang_record.h) written as fast as the chip takes them, its readings
// gathered, the values decoded, and what the host can see of the chip's clock checked. Over a
// transport that each platform's port kind gives (libftdi on Linux, D2XX on Windows) and that
// the tests give over their model of the chip.
//
// The chip cannot timestamp. What the host can check is each transfer's arrival and the whole
// record's time: reading n comes n steps of the chip's clock after its start, the stream lasts
// exactly its bytes over the rate, and every stop of that clock (a buffer run dry or full) makes
// every later reading, and the record, that much later. A record that came back later
// than its length, beyond what the latency timer and the host's own rounds explain, may have
// stalled on the way: its values are right, their instants not.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitbang_record.h"
#include "port_services.h"

namespace valomer::link {

class BitBangTransport {
 public:
  virtual ~BitBangTransport() = default;
  // Synchronous bit-bang mode with the outputs of `mask`, the rate of `divisor` (the baud-rate
  // divisor as the chip takes it) and the latency timer at `latencyMs`, the chip's buffers
  // purged. On failure: false, and why in `why`.
  virtual bool Start(std::uint8_t mask, std::uint32_t divisor, int latencyMs, std::string& why) = 0;
  // Hands over as much of `bytes` as can go now; how much went, or -1 with why in `why`.
  virtual long Write(std::span<const std::uint8_t> bytes, std::string& why) = 0;
  // Appends the readings that have come (the packets' status bytes left out); false with why.
  virtual bool Read(std::vector<std::uint8_t>& readings, std::string& why) = 0;
  // Back to the UART: the lines at rest, the device a serial port again.
  virtual void Finish() = 0;
  // The host's monotonic clock, in ms.
  virtual double NowMs() = 0;
};

// The latency timer the record runs with: a short packet, the last one, waits no longer.
inline constexpr int kBitBangLatencyMs = 2;
// What besides a stall may make the record come back late: the last short packet's wait, and
// a few of the host's own rounds and USB frames.
inline constexpr double kBitBangArrivalAllowanceMs = kBitBangLatencyMs + 4.0;

// Streams a record of `samples` samples and gives its values; see StreamedRecord. The chip
// is put back to the UART on every way out; a failure is also said in one line (diagnostics.h).
StreamedRecord StreamBitBangRecord(BitBangTransport& transport, const ModemPins& pins, int samples,
                                   const std::atomic<bool>* stop);

// A check for an adapter with a jumper from DTR to DSR on its cable: `bytes` steps of a known
// pattern on DTR (the supply and RTS at rest, so a module left on the cable stays off),
// streamed as a record is, every step's reading of DSR compared with what DTR was, and the
// time checked as a record's is. The chip is put back to the UART on every way out.
LoopbackCheck CheckBitBangLoopback(BitBangTransport& transport, const ModemPins& pins, std::size_t bytes,
                                   const std::atomic<bool>* stop);

// The check's figures as one line, for a user to send in: the bytes and the rate, how many
// came back wrong, the time by the chip's clock and by the host's, and whether it passed.
std::string LoopbackCheckLine(const LoopbackCheck& check);

}  // namespace valomer::link
