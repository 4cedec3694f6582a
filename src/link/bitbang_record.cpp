// The record's stream, laid out as slots of the chip's clock:
//
//   supply lead  | conversion 0 (thrown away) | conversion 1 | ... | conversion N | supply off
//   one slot     | one slot                   | one slot     |     | one slot     | one step
//
// and each conversion's slot, in steps (h = the start hold):
//
//   0 .. h-1      RTS on
//   h + 2b        at rest; DSR holds bit b (0: the most significant), read at the step's end
//   h + 2b + 1    DTR on: the module shifts the next bit out when it falls
//   h + 16 ..     at rest to the slot's end
//
// The supply, TXD in break, stays on from the first byte to the last but one.

#include "bitbang_record.h"

#include <cmath>

namespace valomer::link {

namespace {

constexpr std::uint8_t Bit(int pin) {
  return static_cast<std::uint8_t>(1u << pin);
}

// A line asserted on the cable is its pin low (the transceiver inverts).
std::uint8_t Asserting(std::uint8_t byte, int pin) {
  return static_cast<std::uint8_t>(byte & ~Bit(pin));
}

// The readings arrive with two status bytes in every 64-byte packet.
constexpr double kPacketBytes = 64.0;
constexpr double kStatusBytes = 2.0;

}  // namespace

ModemPins PinsOf(FtdiChip) {
  return ModemPins{.txd = 0, .rts = 2, .dtr = 4, .dsr = 5};
}

bool KeepsExactTime(FtdiChip chip) {
  return chip != FtdiChip::Ft232r;
}

std::uint8_t OutputMask(const ModemPins& pins) {
  return static_cast<std::uint8_t>(Bit(pins.txd) | Bit(pins.rts) | Bit(pins.dtr));
}

std::uint8_t RestByte(const ModemPins& pins) {
  return OutputMask(pins);
}

double BusBytesPerSecond(const BitBangTiming& timing) {
  const double steps = static_cast<double>(timing.StepsPerSecond());
  return steps + steps * kPacketBytes / (kPacketBytes - kStatusBytes);
}

std::uint32_t BaudDivisorFor(const BitBangTiming& timing) {
  constexpr std::int64_t kSixteenTimesBaseHz = 16 * 3'000'000;
  return static_cast<std::uint32_t>(kSixteenTimesBaseHz / timing.StepsPerSecond());
}

BitBangTiming PlanBitBangTiming() {
  // From the most steps a slot down: the first that meets every rule is the fastest timing.
  for (int steps = kBaseTicksPerSlot; steps >= 1; --steps) {
    if (kBaseTicksPerSlot % steps != 0) continue;
    BitBangTiming timing{.stepsPerSlot = steps, .startHoldSteps = 0};
    if (timing.StepUs() < kLongestUartCallUs) continue;
    timing.startHoldSteps = static_cast<int>(std::ceil(kStartHoldUs / timing.StepUs()));
    // The last DTR pulse must fall inside the slot, before the next conversion's start.
    if (timing.ConversionSteps() + 1 > steps) continue;
    if (BusBytesPerSecond(timing) > kMostBusShare * kFullSpeedBulkBytesPerSecond) continue;
    return timing;
  }
  return BitBangTiming{};
}

BitBangRecord::BitBangRecord(const ModemPins& pins, const BitBangTiming& timing, int samples)
    : pins_(pins), timing_(timing), samples_(samples < 1 ? 1 : samples) {}

std::size_t BitBangRecord::ConversionStep(int k) const {
  return static_cast<std::size_t>(SupplyLeadSteps()) +
         static_cast<std::size_t>(k) * static_cast<std::size_t>(timing_.stepsPerSlot);
}

std::size_t BitBangRecord::DsrReading(int k, int bit) const {
  return ConversionStep(k) + static_cast<std::size_t>(timing_.startHoldSteps + 2 * bit) + 1;
}

std::size_t BitBangRecord::Size() const {
  return ConversionStep(samples_ + 1) + 1;
}

std::vector<std::uint8_t> BitBangRecord::Stream() const {
  const std::uint8_t supplied = Asserting(RestByte(pins_), pins_.txd);
  std::vector<std::uint8_t> bytes(Size(), supplied);
  for (int k = 0; k <= samples_; ++k) {
    const std::size_t start = ConversionStep(k);
    for (int s = 0; s < timing_.startHoldSteps; ++s) {
      bytes[start + static_cast<std::size_t>(s)] = Asserting(supplied, pins_.rts);
    }
    for (int bit = 0; bit < BitBangTiming::kBits; ++bit) {
      const std::size_t pulse = start + static_cast<std::size_t>(timing_.startHoldSteps + 2 * bit + 1);
      bytes[pulse] = Asserting(supplied, pins_.dtr);
    }
  }
  bytes.back() = RestByte(pins_);
  return bytes;
}

std::optional<std::vector<std::int16_t>> BitBangRecord::Decode(std::span<const std::uint8_t> readings) const {
  if (readings.size() != Size()) return std::nullopt;
  std::vector<std::int16_t> values(static_cast<std::size_t>(samples_), 0);
  for (int i = 1; i <= samples_; ++i) {
    int value = 0;
    for (int bit = 0; bit < BitBangTiming::kBits; ++bit) {
      const bool on = (readings[DsrReading(i, bit)] & Bit(pins_.dsr)) == 0;
      value = value * 2 + (on ? 1 : 0);
    }
    values[static_cast<std::size_t>(i - 1)] = static_cast<std::int16_t>(value);
  }
  return values;
}

}  // namespace valomer::link
