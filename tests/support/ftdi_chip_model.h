#pragma once
// A model of an FTDI USB adapter chip in synchronous bit-bang mode, written from FTDI's own
// documents (the datasheets of the FT232R, FT232H, FT2232H, FT4232H and FT231X, and the
// application notes on the bit-bang modes, AN_232R-01 and AN_373), in virtual time: every call
// says what time it is, in nanoseconds, and the chip's clock runs up to it first.
//
// What it does, as the documents describe the chip:
// - Vendor control requests on endpoint 0: reset (value 0: the chip, 1: purge the buffer from
//   the host, 2: purge the buffer to the host), set baud rate (the divisor in value and index),
//   set latency timer (1..255 ms), set bit mode (value: mode << 8 | direction mask; mode 0 the
//   UART, 1 asynchronous bit-bang, 4 synchronous bit-bang), modem control, flow control and data
//   (accepted, no effect here); read pins (ReadPins). Any other request stalls. On the chips
//   whose requests name a port (the H series), the index's low byte is the port and the baud
//   divisor's bits 16 and up ride in its high byte.
// - In asynchronous bit-bang mode every byte from the host goes to the outputs as it comes, and
//   nothing is sent back: the host reads the pins with the read-pins request.
// - Bulk OUT takes what fits in the chip's buffer from the host; the rest is refused (a NAK:
//   the host sends it again later).
// - Bulk IN sends packets of at most 64 bytes, each starting with the two status bytes (modem
//   status, line status) followed by up to 62 readings: a full packet as soon as 62 readings
//   wait, anything less (the status bytes alone included) only when the latency timer has run
//   out since the last packet; otherwise a NAK.
// - In synchronous bit-bang mode the chip steps at 16 times the baud rate that the divisor
//   gives (AN_232R-01): at each step it reads the pins, then puts the next byte from the host on
//   the outputs, and keeps the reading for the host. It steps only while a byte waits and its
//   buffer to the host has room: otherwise its clock stops, and starts again, on a fresh step
//   boundary, when a byte comes or the host reads. The data stay right; the instants move.
// - Behind the pins: the adapter's transceiver and the converter module (BitBangPins).
//
// The chip can be taken away (Unplug): every request then fails, as on a device gone from the
// bus.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bitbang_pins.h"
#include "bitbang_record.h"
#include "simulated_module.h"

namespace valomer::testing {

class FtdiChipModel {
 public:
  // The buffers of each chip, from its datasheet (per channel on the dual and quad ones).
  struct Build {
    std::size_t fromHost;  // bytes the chip holds from the bulk OUT endpoint
    std::size_t toHost;    // readings it holds for the bulk IN endpoint
    bool highSpeedClock;   // its divisor may select the 12 MHz base (the H series)
    bool portInIndex;      // requests carry the port in the index's low byte (the H series)
    bool syncBitBang = true;
  };
  static Build BuildOf(link::FtdiChip chip);

  static constexpr std::uint8_t kReset = 0x00;
  static constexpr std::uint8_t kModemControl = 0x01;
  static constexpr std::uint8_t kFlowControl = 0x02;
  static constexpr std::uint8_t kBaudRate = 0x03;
  static constexpr std::uint8_t kData = 0x04;
  static constexpr std::uint8_t kLatencyTimer = 0x09;
  static constexpr std::uint8_t kBitMode = 0x0B;
  static constexpr std::uint8_t kReadPins = 0x0C;
  static constexpr std::uint8_t kAsyncBitBang = 0x01;
  static constexpr std::uint8_t kSyncBitBang = 0x04;
  static constexpr std::size_t kPacket = 64;
  static constexpr std::size_t kStatusBytes = 2;

  FtdiChipModel(link::FtdiChip chip, link::SimulatedModule& module);
  FtdiChipModel(const Build& build, link::SimulatedModule& module);

  // A vendor control request to the device; false where the chip stalls it (or is gone).
  bool Control(std::int64_t nowNs, std::uint8_t request, std::uint16_t value, std::uint16_t index);
  // The read-pins request: all eight pins as they are now; nothing when the chip is gone.
  std::optional<std::uint8_t> ReadPins(std::int64_t nowNs);
  // Bulk OUT: the bytes taken (0 on a NAK); nothing when the chip is gone.
  std::optional<std::size_t> BulkOut(std::int64_t nowNs, std::span<const std::uint8_t> data);
  // Bulk IN: one packet, empty on a NAK; nothing when the chip is gone.
  std::optional<std::vector<std::uint8_t>> BulkIn(std::int64_t nowNs);

  // Runs the chip's clock up to `nowNs` (every call above does so first).
  void RunUntil(std::int64_t nowNs);
  void Unplug() { present_ = false; }
  // A jumper from DTR to DSR on the adapter's cable (BitBangPins).
  void JumperDtrToDsr() { pins_.jumperDtrToDsr = true; }
  // From now on the chip refuses synchronous bit-bang, as one without it does.
  void RefuseBitBang() { build_.syncBitBang = false; }

  // Called with each step's instant before the step: the clock of the module behind the pins.
  std::function<void(std::int64_t)> beforeStep;

  // The instant of every step taken since synchronous bit-bang was last set, and the step's length.
  const std::vector<std::int64_t>& StepTimes() const { return stepTimes_; }
  std::int64_t StepNs() const { return stepNs_; }
  // The output pins as the chip drives them now.
  std::uint8_t Outputs() const { return pins_.Outputs(); }
  bool InSyncBitBang() const { return mode_ == kSyncBitBang; }
  bool InAsyncBitBang() const { return mode_ == kAsyncBitBang; }
  std::uint8_t Mask() const { return mask_; }
  int LatencyMs() const { return latencyMs_; }

 private:
  bool CanStep() const;
  std::uint8_t ModemStatus() const;

  Build build_;
  BitBangPins pins_;
  bool present_ = true;
  std::uint8_t mode_ = 0;
  std::uint8_t mask_ = 0;
  int latencyMs_ = 16;
  std::int64_t stepNs_ = 0;
  std::deque<std::uint8_t> fromHost_;
  std::deque<std::uint8_t> toHost_;
  std::int64_t now_ = 0;
  std::int64_t nextStep_ = 0;  // when the clock may step next
  bool stopped_ = true;        // the clock waits for a byte or for room
  std::int64_t lastPacket_ = 0;
  std::vector<std::int64_t> stepTimes_;
};

// The steps per second of a divisor as the set-baud-rate request carries it, in synchronous
// bit-bang mode: 16 times the baud rate, 3 MHz (or on the H series with bit 17 set, 12 MHz)
// over the divisor (whole part in bits 0..13, eighths coded in bits 14..16; 0 and 1 are 3 and
// 2 MHz). Nothing for a divisor that makes no rate.
std::optional<double> BitBangStepsPerSecond(std::uint32_t encodedDivisor, bool highSpeedClock);

}  // namespace valomer::testing
