#pragma once
// The pins of an FTDI chip in synchronous bit-bang mode with the converter module behind the
// adapter's transceiver: at each step of the chip's clock the pins are read, then the step's
// byte is put on the outputs. The one-byte lag follows from that order. No USB, no buffers:
// what the record's stream does to the module, step by step, and what the chip reads back.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "bitbang_record.h"
#include "port_services.h"
#include "simulated_module.h"

namespace valomer::testing {

class BitBangPins {
 public:
  // `module` hangs on the adapter with `pins`; the three output pins are outputs, at rest.
  BitBangPins(const link::ModemPins& pins, link::SimulatedModule& module)
      : pins_(pins), module_(module), mask_(link::OutputMask(pins)), outputs_(0xFF) {}

  // The direction of each pin, as the bit mode sets it: 1 an output. A pin that is no output
  // floats high, which on the cable is a line at rest.
  void SetMask(std::uint8_t mask) {
    mask_ = mask;
    outputs_ = static_cast<std::uint8_t>(outputs_ | ~mask_);
    Apply();
  }

  // One step: the reading of all eight pins, then `byte` on the outputs. DSR reads the module
  // (a line on is its pin low) where it is an input; the other inputs float high.
  std::uint8_t Step(std::uint8_t byte) {
    const std::uint8_t reading = Reading();
    outputs_ = static_cast<std::uint8_t>((byte & mask_) | ~mask_);
    Apply();
    return reading;
  }

  // The whole stream, `setClock` given each step's instant first (`step` apart from 0); returns
  // the readings, one per byte.
  template <typename SetClock>
  std::vector<std::uint8_t> ClockOut(std::span<const std::uint8_t> stream, std::chrono::nanoseconds step,
                                     SetClock setClock) {
    std::vector<std::uint8_t> readings;
    readings.reserve(stream.size());
    for (std::size_t k = 0; k < stream.size(); ++k) {
      setClock(step * static_cast<std::int64_t>(k));
      readings.push_back(Step(stream[k]));
    }
    return readings;
  }

  // All eight pins as they are now: the outputs as driven, DSR from the module (or through the
  // jumper, from DTR), the other inputs high.
  std::uint8_t Reading() const {
    auto reading = static_cast<std::uint8_t>(outputs_ | ~mask_);
    const bool dsrOn = jumperDtrToDsr ? Low(pins_.dtr) : module_.Dsr();
    if ((mask_ & Bit(pins_.dsr)) == 0 && dsrOn) reading = static_cast<std::uint8_t>(reading & ~Bit(pins_.dsr));
    return reading;
  }

  // A jumper on the cable from DTR to DSR, as a user fits for the adapter's check: DSR reads
  // what DTR drives, and the module's DSR is not heard.
  bool jumperDtrToDsr = false;

  // The pins as the chip drives them (inputs as 1).
  std::uint8_t Outputs() const { return outputs_; }

 private:
  static constexpr std::uint8_t Bit(int pin) { return static_cast<std::uint8_t>(1u << pin); }
  bool Low(int pin) const { return (outputs_ & Bit(pin)) == 0; }
  void Apply() {
    module_.SetBreak(Low(pins_.txd));
    module_.SetRts(Low(pins_.rts));
    module_.SetDtr(Low(pins_.dtr));
  }

  link::ModemPins pins_;
  link::SimulatedModule& module_;
  std::uint8_t mask_;
  std::uint8_t outputs_;
};

// The stream as the line calls a serial port would have had to make for it: an escape for each
// output that a byte changes, from the lines at rest, and a status read where the record reads
// DSR (before the byte at that step, whose reading shows the state before it). A byte that
// changes two lines at once has no such sequence: it comes out as `twoAtOnce`.
struct LineCall {
  bool read = false;
  link::Escape code = link::Escape::ClrDtr;  // when not a read
  bool operator==(const LineCall&) const = default;
};
struct StreamCalls {
  std::vector<LineCall> calls;
  std::vector<std::size_t> twoAtOnce;  // the steps whose byte changed more than one output
};

inline StreamCalls LineCallsOf(const link::BitBangRecord& record) {
  const link::ModemPins& pins = record.Pins();
  std::vector<bool> read(record.Size(), false);
  for (int k = 0; k <= record.Samples(); ++k) {
    for (int bit = 0; bit < 8; ++bit) read[record.DsrReading(k, bit)] = true;
  }
  struct Line {
    int pin;
    link::Escape on, off;
  };
  const Line lines[] = {{pins.txd, link::Escape::SetBreak, link::Escape::ClrBreak},
                        {pins.rts, link::Escape::SetRts, link::Escape::ClrRts},
                        {pins.dtr, link::Escape::SetDtr, link::Escape::ClrDtr}};
  StreamCalls out;
  const std::vector<std::uint8_t> stream = record.Stream();
  std::uint8_t before = link::RestByte(pins);
  for (std::size_t k = 0; k < stream.size(); ++k) {
    if (read[k]) out.calls.push_back({.read = true});
    int changed = 0;
    for (const Line& line : lines) {
      const auto bit = static_cast<std::uint8_t>(1u << line.pin);
      if ((before & bit) == (stream[k] & bit)) continue;
      ++changed;
      out.calls.push_back({.read = false, .code = (stream[k] & bit) == 0 ? line.on : line.off});
    }
    if (changed > 1) out.twoAtOnce.push_back(k);
    before = stream[k];
  }
  return out;
}

}  // namespace valomer::testing
