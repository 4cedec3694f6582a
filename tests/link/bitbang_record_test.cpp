// The record as a bit-bang stream: the rate against the rules it must keep, the line sequence
// against AD's call by call, the stream's timing on the chip's clock, and the values read back
// through the chip's pins from the simulated module.

#include "bitbang_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitbang_pins.h"
#include "converter.h"
#include "module1.h"
#include "module2.h"
#include "recording_port.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace valomer::link {
namespace {

using testing::LineCall;

const BitBangTiming kTiming = PlanBitBangTiming();
const ModemPins kPins = PinsOf(FtdiChip::Ft232r);

bool Low(std::uint8_t byte, int pin) {
  return (byte & (1u << pin)) == 0;
}

// Every rule the rate answers to, and none faster keeps them all: a rule left out of the plan
// shows as a faster rate chosen, a rule wrongly applied as none found.
TEST(BitBangTiming, IsTheFastestRateThatKeepsEveryRule) {
  const auto keepsEveryRule = [](const BitBangTiming& t) {
    return kBaseTicksPerSlot % t.stepsPerSlot == 0 && t.StepUs() >= kLongestUartCallUs &&
           t.startHoldSteps * t.StepUs() >= kStartHoldUs && t.ConversionSteps() + 1 <= t.stepsPerSlot &&
           BusBytesPerSecond(t) <= kMostBusShare * kFullSpeedBulkBytesPerSecond;
  };
  ASSERT_TRUE(keepsEveryRule(kTiming));
  // The figures the port and the README give: 25 steps of 8 µs, RTS held 16 µs.
  EXPECT_EQ(kTiming.stepsPerSlot, 25);
  EXPECT_EQ(kTiming.StepsPerSecond(), 125'000);
  EXPECT_EQ(kTiming.startHoldSteps, 2);
  for (int steps = kTiming.stepsPerSlot + 1; steps <= kBaseTicksPerSlot; ++steps) {
    for (int hold = 1; hold <= steps; ++hold) {
      EXPECT_FALSE(keepsEveryRule({.stepsPerSlot = steps, .startHoldSteps = hold})) << steps << " steps";
    }
  }
}

TEST(BitBangPins, EveryChipHasTheUartPinsInTheSameOrder) {
  for (const FtdiChip chip :
       {FtdiChip::Ft232r, FtdiChip::Ft232h, FtdiChip::Ft2232h, FtdiChip::Ft4232h, FtdiChip::Ft231x}) {
    const ModemPins pins = PinsOf(chip);
    EXPECT_EQ(pins.txd, 0);
    EXPECT_EQ(pins.rts, 2);
    EXPECT_EQ(pins.dtr, 4);
    EXPECT_EQ(pins.dsr, 5);
    EXPECT_EQ(OutputMask(pins), 0x15);
  }
  EXPECT_FALSE(KeepsExactTime(FtdiChip::Ft232r));
  EXPECT_TRUE(KeepsExactTime(FtdiChip::Ft232h));
}

// The capture run's port calls for a record of `samples`: the supply on, the thrown-away
// conversion and one per sample, each AD as it is, the supply off.
std::vector<LineCall> CaptureCalls(int samples) {
  testing::RecordingPort port;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(port);
  Module2::StartClock();
  Module1::OpenPort("COM1");
  port.calls.clear();
  Module1::SetTxd(1);
  for (int k = 0; k <= samples; ++k) static_cast<void>(AD());
  Module1::SetTxd(0);
  std::vector<LineCall> calls;
  for (const auto& call : port.calls) {
    calls.push_back(call.kind == testing::RecordingPort::Kind::Status ? LineCall{.read = true}
                                                                      : LineCall{.read = false, .code = call.code});
  }
  return calls;
}

TEST(BitBangRecord, IsTheCaptureRunsLineSequenceCallByCall) {
  for (const int samples : {1, 2, 550}) {
    SCOPED_TRACE(::testing::Message() << samples << " samples");
    const BitBangRecord record(kPins, kTiming, samples);
    const testing::StreamCalls stream = testing::LineCallsOf(record);
    EXPECT_TRUE(stream.twoAtOnce.empty());
    const std::vector<LineCall> expected = CaptureCalls(samples);
    ASSERT_EQ(stream.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(stream.calls[i], expected[i]) << "call " << i;
    }
  }
}

// The stream on the chip's clock: RTS rises exactly one slot after its last rise, held at least
// the start pulse; eight DTR pulses inside each slot; the supply on from the first step to the
// last but one, and every line at rest after the last.
TEST(BitBangRecord, EachConversionStartsOneSlotAfterTheLastByTheChipsClock) {
  const int samples = 550;
  const BitBangRecord record(kPins, kTiming, samples);
  const std::vector<std::uint8_t> bytes = record.Stream();
  ASSERT_EQ(bytes.size(), record.Size());
  std::vector<std::size_t> rises;
  std::vector<int> pulses;
  std::size_t rtsSince = 0;
  std::uint8_t before = RestByte(kPins);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const std::uint8_t b = bytes[k];
    if (Low(b, kPins.rts) && !Low(before, kPins.rts)) {
      rises.push_back(k);
      pulses.push_back(0);
      rtsSince = k;
    }
    if (!Low(b, kPins.rts) && Low(before, kPins.rts)) {
      EXPECT_GE(static_cast<double>(k - rtsSince) * kTiming.StepUs(), kStartHoldUs) << "step " << k;
    }
    if (Low(b, kPins.dtr) && !Low(before, kPins.dtr)) {
      ASSERT_FALSE(pulses.empty());
      EXPECT_FALSE(Low(b, kPins.rts)) << "DTR rose with RTS on at step " << k;
      ++pulses.back();
    }
    EXPECT_EQ(Low(b, kPins.txd), k + 1 < bytes.size()) << "supply at step " << k;
    before = b;
  }
  EXPECT_EQ(bytes.back(), RestByte(kPins));
  ASSERT_EQ(rises.size(), std::size_t(samples) + 1);
  for (std::size_t k = 1; k < rises.size(); ++k) {
    EXPECT_EQ(rises[k] - rises[k - 1], std::size_t(kTiming.stepsPerSlot)) << "conversion " << k;
    EXPECT_EQ(pulses[k], 8) << "conversion " << k;
  }
  // The last conversion's pulses end inside its slot, before the supply goes off.
  EXPECT_GE(bytes.size() - 1 - rises.back(), std::size_t(kTiming.ConversionSteps() + 1));
}

// The values come back through the chip's pins from the simulated module, on the chip's clock:
// each sample is the signal at its conversion's start, exactly 0.2 ms after the last.
TEST(BitBangRecord, DecodesTheModulesValues) {
  const std::vector<std::string> signals = {
      "sim:wave=dc,offset=0",
      "sim:wave=dc,offset=255",
      "sim:wave=dc,offset=170",
      "sim:wave=dc,offset=85",
      "sim:wave=dc,offset=1",
      "sim:wave=dc,offset=128",
      "sim:wave=sine,freq=37,amp=127,offset=128",
      "sim:wave=square,freq=113,amp=100,offset=128",
  };
  const int samples = 550;
  const BitBangRecord record(kPins, kTiming, samples);
  const std::vector<std::uint8_t> stream = record.Stream();
  for (const std::string& text : signals) {
    SCOPED_TRACE(text);
    const SignalSpecParse parsed = ParseSignalSpec(text);
    ASSERT_TRUE(parsed.Ok());
    SimulatedModule::TimePoint now{};
    SimulatedModule module(parsed.spec, [&now] { return now; });
    testing::BitBangPins chip(kPins, module);
    const std::vector<std::uint8_t> readings =
        chip.ClockOut(stream, std::chrono::nanoseconds(1'000'000'000 / kTiming.StepsPerSecond()),
                      [&now](std::chrono::nanoseconds at) { now = SimulatedModule::TimePoint{} + at; });
    EXPECT_EQ(chip.Outputs() & OutputMask(kPins), RestByte(kPins));
    const auto values = record.Decode(readings);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), std::size_t(samples));
    // The module's own note of each conversion's start: 0.2 ms apart, and the signal there.
    const std::vector<SimulatedModule::TimePoint> starts = module.ConversionStarts();
    ASSERT_EQ(starts.size(), std::size_t(samples) + 1);
    std::mt19937 noNoise;
    for (int i = 1; i <= samples; ++i) {
      const auto at = static_cast<std::size_t>(i);
      ASSERT_EQ(starts[at] - starts[at - 1], std::chrono::microseconds(200)) << "sample " << i;
      const double seconds = std::chrono::duration<double>(starts[at] - SimulatedModule::TimePoint{}).count();
      ASSERT_EQ((*values)[at - 1], SignalValue(parsed.spec, seconds, noNoise)) << "sample " << i;
    }
    ASSERT_EQ(module.ConversionCount(), std::uint64_t(samples) + 1);
  }
}

TEST(BitBangRecord, RefusesReadingsThatDoNotMatchTheStream) {
  const BitBangRecord record(kPins, kTiming, 3);
  for (const std::size_t size : {std::size_t(0), record.Size() - 1, record.Size() + 1}) {
    EXPECT_FALSE(record.Decode(std::vector<std::uint8_t>(size, 0)).has_value()) << size;
  }
  // No module on the adapter: DSR never on, every pin high, every sample 0.
  const auto none = record.Decode(std::vector<std::uint8_t>(record.Size(), 0xFF));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, (std::vector<std::int16_t>{0, 0, 0}));
}

}  // namespace
}  // namespace valomer::link
