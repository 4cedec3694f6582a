#pragma once
// The converter module as it behaves on the port lines, with no notion of ports or handles:
// feed it the three outputs, read DSR back. Kept a plain class with no globals so that any
// port emulation (the simulated port services here, a fake UART elsewhere) can host it.
//
// Behaviour on the lines:
// - It runs only while TXD is held in break, its supply. Unsupplied, DSR reads off and line
//   changes are ignored; losing the supply forgets any conversion in progress.
// - RTS going on starts a conversion: the signal is sampled at that instant. While RTS is on
//   DSR reads off; once it is off DSR shows the most significant bit.
// - Each falling edge of DTR (with RTS off) shifts the next lower bit onto DSR; after the
//   eighth shift DSR reads off until the next conversion.
// - CTS, RI and DCD are never driven.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "signal_spec.h"

namespace valomer::link {

class SimulatedModule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The monotonic clock that conversion instants are read from; tests give their own.
  using Clock = std::function<TimePoint()>;

  // How many conversion starts are kept for inspection: the latest ones, oldest dropped.
  static constexpr std::size_t kConversionHistory = 16384;

  // An empty clock means std::chrono::steady_clock. The signal's time axis starts at
  // construction. `seed` makes the noise repeatable.
  explicit SimulatedModule(SignalSpec signal = {}, Clock clock = {}, std::uint32_t seed = 1);

  void SetRts(bool on);
  void SetDtr(bool on);
  void SetBreak(bool on);

  bool Dsr() const;
  bool Cts() const { return false; }
  bool Ri() const { return false; }
  bool Dcd() const { return false; }

  bool Powered() const { return powered_; }
  // The value taken by the latest conversion (0 before any).
  std::uint8_t LastSample() const { return sample_; }

  // Instants of the latest conversion starts, oldest first, at most kConversionHistory.
  std::vector<TimePoint> ConversionStarts() const;
  // Conversions started since construction or the last clear, including those dropped.
  std::uint64_t ConversionCount() const { return conversions_; }
  void ClearConversionStarts();

 private:
  static constexpr int kBits = 8;

  void StartConversion();
  void RecordStart(TimePoint when);

  SignalSpec signal_;
  Clock clock_;
  TimePoint origin_;
  std::mt19937 random_;

  bool powered_ = false;
  bool rts_ = false;
  bool dtr_ = false;
  std::uint8_t sample_ = 0;
  int shifted_ = kBits;  // bits already clocked out; kBits: no conversion to read

  std::vector<TimePoint> starts_;  // ring of kConversionHistory
  std::uint64_t conversions_ = 0;
};

}  // namespace valomer::link
