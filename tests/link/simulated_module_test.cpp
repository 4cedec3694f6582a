// The simulated converter module on its lines alone: supply, conversion start, the bits on
// DSR, and the record of conversion starts.

#include "simulated_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "manual_clock.h"

namespace {

using valomer::link::SignalSpec;
using valomer::link::SimulatedModule;
using valomer::link::Wave;
using valomer::testing::ManualClock;

// Builds a DC signal with zero amplitude and the given value as its level, so every sample reads
// that value; the square-wave test's fields 128 ± 100 give its two levels, 228 and 28.
SignalSpec Level(int value) {
  return SignalSpec{Wave::Dc, 5.0, 0.0, static_cast<double>(value), 0.0, 0.0};
}

// Clocks one conversion out the way the converter cycle does and returns what DSR showed at
// each of the eight samples, most significant first.
std::vector<bool> ClockOut(SimulatedModule& module) {
  // Raising and then dropping RTS starts a conversion. Once RTS falls, DSR shows bit 7, as the
  // step table shows.
  module.SetRts(true);
  module.SetRts(false);
  std::vector<bool> bits;
  for (int i = 0; i < 8; ++i) {
    // DSR is read before each DTR pulse because the falling DTR edge moves to the next bit.
    // Reading after the pulse would skip bit 7 and shift the whole value.
    bits.push_back(module.Dsr());
    module.SetDtr(true);
    module.SetDtr(false);
  }
  return bits;
}

std::vector<bool> BitsOf(int value) {
  std::vector<bool> bits;
  // Weights run from 128 down to 1. For example, 0xA5 = 165 gives 1,0,1,0,0,1,0,1.
  for (int weight = 128; weight >= 1; weight /= 2) bits.push_back((value & weight) != 0);
  return bits;
}

TEST(SimulatedModule, ShowsTheSampleOnDsrMostSignificantBitFirst) {
  // The values cover all zeros, all ones, a lone top bit, a lone bottom bit, and the alternating
  // 170 and 85. A reversed order or an off-by-one shift fails at least one of them.
  for (const int value : {0, 255, 128, 1, 170, 85, 0xA5}) {
    SCOPED_TRACE(value);
    SimulatedModule module(Level(value));
    // Break on is what supplies the module. Without it no conversion happens, as
    // UnsuppliedItConvertsNothing shows.
    module.SetBreak(true);
    EXPECT_EQ(ClockOut(module), BitsOf(value));
    // DSR reads false after eight shifts even for 255, so no ones are shifted in behind the last
    // bit.
    EXPECT_FALSE(module.Dsr()) << "after the eighth bit";
    // LastSample still holds the converted value after every bit has been clocked out.
    EXPECT_EQ(module.LastSample(), value);
  }
}

TEST(SimulatedModule, LineStepsOfOneConversion) {
  // 0xA5 = 1010 0101. Each row: a line change, then what DSR shows.
  enum class Step { RtsOn, RtsOff, DtrOn, DtrOff, BreakOn, BreakOff };
  struct Row {
    Step step;
    bool dsr;
    const char* why;
  };
  // Each row is applied in order to one module. The rows check, in turn, that nothing happens
  // without supply, that DTR is ignored while RTS is on, that a shift happens only on a falling
  // DTR edge, and that losing supply drops the conversion.
  const std::vector<Row> rows = {
      {Step::RtsOn, false, "unsupplied: RTS does nothing"},
      {Step::RtsOff, false, "unsupplied"},
      {Step::BreakOn, false, "supplied, no conversion yet"},
      {Step::RtsOn, false, "converting while RTS is on"},
      {Step::DtrOn, false, "DTR while RTS is on is ignored"},
      {Step::DtrOff, false, "no shift while RTS is on"},
      {Step::RtsOff, true, "bit 7"},
      {Step::DtrOn, true, "the shift waits for the falling edge"},
      {Step::DtrOff, false, "bit 6"},
      {Step::DtrOff, false, "no edge, no shift"},
      {Step::DtrOn, false, "bit 6 still"},
      {Step::DtrOff, true, "bit 5"},
      {Step::RtsOn, false, "a new conversion starts"},
      {Step::RtsOff, true, "bit 7 again"},
      {Step::BreakOff, false, "supply gone"},
      {Step::BreakOn, false, "the conversion was lost with the supply"},
      {Step::DtrOn, false, ""},
      {Step::DtrOff, false, "nothing to shift"},
  };
  // In 0xA5 the top bits are 1,0,1, so each shift in the rows changes DSR and a missed or extra
  // shift is visible.
  SimulatedModule module(Level(0xA5));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << i << ": " << rows[i].why);
    switch (rows[i].step) {
      case Step::RtsOn: module.SetRts(true); break;
      case Step::RtsOff: module.SetRts(false); break;
      case Step::DtrOn: module.SetDtr(true); break;
      case Step::DtrOff: module.SetDtr(false); break;
      case Step::BreakOn: module.SetBreak(true); break;
      case Step::BreakOff: module.SetBreak(false); break;
    }
    EXPECT_EQ(module.Dsr(), rows[i].dsr);
    // After every step CTS, RI and DCD stay off. Only DSR ever carries data.
    EXPECT_FALSE(module.Cts() || module.Ri() || module.Dcd());
  }
}

TEST(SimulatedModule, UnsuppliedItConvertsNothing) {
  SimulatedModule module(Level(255));
  // Even a level of 255 reads as all zeros while the module is unsupplied, and no conversion is
  // counted.
  EXPECT_EQ(ClockOut(module), BitsOf(0));
  EXPECT_EQ(module.ConversionCount(), 0u);
  EXPECT_FALSE(module.Powered());
}

TEST(SimulatedModule, SamplesTheSignalWhenRtsGoesOn) {
  // 10 Hz square: 228 for the first 50 ms of each period, 28 after.
  ManualClock clock;
  SimulatedModule module(SignalSpec{Wave::Square, 10.0, 100.0, 128.0, 0.0, 0.0}, clock.Source());
  module.SetBreak(true);
  clock.Set(std::chrono::milliseconds(40));
  // The sample is taken when RTS goes on at 40 ms, in the first half-period, which gives 228. It
  // is not taken at the 60 ms falling edge, which would give 28.
  module.SetRts(true);
  clock.Set(std::chrono::milliseconds(60));  // the level changes before the bits are read
  module.SetRts(false);
  EXPECT_EQ(module.LastSample(), 228);
  EXPECT_TRUE(module.Dsr());
  // 160 ms is 60 ms into the second period, which is the low half, so the next conversion reads
  // 28.
  clock.Set(std::chrono::milliseconds(160));
  EXPECT_EQ(ClockOut(module), BitsOf(28));
}

TEST(SimulatedModule, KeepsTheLatestConversionStartsInABoundedRecord) {
  ManualClock clock;
  SimulatedModule module(Level(1), clock.Source());
  module.SetBreak(true);
  const std::size_t capacity = SimulatedModule::kConversionHistory;
  const std::size_t total = capacity + 5;
  for (std::size_t i = 0; i < total; ++i) {
    // Conversion i starts at 200·i µs. With capacity + 5 starts, the five oldest must be dropped.
    clock.Set(std::chrono::microseconds(200 * i));
    module.SetRts(true);
    module.SetRts(false);
  }
  // The count keeps every start, even though the record of starts is capped.
  EXPECT_EQ(module.ConversionCount(), total);
  const auto starts = module.ConversionStarts();
  ASSERT_EQ(starts.size(), capacity);
  const auto at = [](std::size_t i) {
    return ManualClock::TimePoint{} + std::chrono::microseconds(200 * i);
  };
  // The oldest surviving entry is start 5, which shows the record drops from the front.
  EXPECT_EQ(starts.front(), at(5));
  EXPECT_EQ(starts[1], at(6));
  EXPECT_EQ(starts.back(), at(total - 1));

  module.ClearConversionStarts();
  // Clearing the record also resets the count.
  EXPECT_EQ(module.ConversionCount(), 0u);
  EXPECT_TRUE(module.ConversionStarts().empty());
  clock.Set(std::chrono::seconds(3));
  module.SetRts(true);
  // The start is recorded as soon as RTS goes on, before RTS falls.
  ASSERT_EQ(module.ConversionStarts().size(), 1u);
  EXPECT_EQ(module.ConversionStarts().front(), ManualClock::TimePoint{} + std::chrono::seconds(3));
}

}  // namespace
