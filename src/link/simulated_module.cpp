/*
 * Models the converter as a small state machine driven by line edges. SetBreak powers it, a rising
 * RTS edge samples the signal through SignalValue and resets the shift count, each falling DTR
 * edge advances shifted_, and Dsr reads the bit that shifted_ points at. Every conversion start is
 * also written into a fixed ring of instants, which ConversionStarts unrolls oldest first.
 */
#include "simulated_module.h"

#include <utility>

namespace valomer::link {

// Members initialise in declaration order, so clock_, with its steady_clock fallback, exists
// before origin_ calls it.
SimulatedModule::SimulatedModule(SignalSpec signal, Clock clock, std::uint32_t seed)
    : signal_(signal),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      origin_(clock_()),
      random_(seed),
      starts_(kConversionHistory) {}

void SimulatedModule::SetBreak(bool on) {
  if (powered_ && !on) {
    shifted_ = kBits;  // the shift register loses its contents with the supply
  }
  powered_ = on;
}

void SimulatedModule::SetRts(bool on) {
  const bool rising = on && !rts_;
  rts_ = on;
  if (powered_ && rising) {
    StartConversion();
  }
}

void SimulatedModule::SetDtr(bool on) {
  const bool falling = !on && dtr_;
  dtr_ = on;
  if (powered_ && falling && !rts_ && shifted_ < kBits) {
    ++shifted_;
  }
}

bool SimulatedModule::Dsr() const {
  if (!powered_ || rts_ || shifted_ >= kBits) {
    return false;
  }
  // Most significant bit first: for sample 160 (binary 10100000), shifted_ 0 shifts by 7 and reads
  // 1, shifted_ 1 reads 0, and shifted_ 2 reads 1.
  return ((sample_ >> (kBits - 1 - shifted_)) & 1) != 0;
}

void SimulatedModule::StartConversion() {
  const TimePoint now = clock_();
  const double seconds = std::chrono::duration<double>(now - origin_).count();
  sample_ = SignalValue(signal_, seconds, random_);
  shifted_ = 0;
  RecordStart(now);
}

void SimulatedModule::RecordStart(TimePoint when) {
  starts_[static_cast<std::size_t>(conversions_ % kConversionHistory)] = when;
  ++conversions_;
}

std::vector<SimulatedModule::TimePoint> SimulatedModule::ConversionStarts() const {
  const std::size_t kept =
      conversions_ < kConversionHistory ? static_cast<std::size_t>(conversions_) : kConversionHistory;
  std::vector<TimePoint> oldestFirst;
  oldestFirst.reserve(kept);
  const std::uint64_t first = conversions_ - kept;
  for (std::uint64_t i = first; i < conversions_; ++i) {
    oldestFirst.push_back(starts_[static_cast<std::size_t>(i % kConversionHistory)]);
  }
  return oldestFirst;
}

void SimulatedModule::ClearConversionStarts() { conversions_ = 0; }

}  // namespace valomer::link
