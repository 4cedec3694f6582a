// A record's bit-bang stream at every time base, against the capture schedule itself: the same
// port calls as TakeRecord makes, and the simulated module's values read back through the
// chip's pins, 0.2 ms apart by the chip's clock.

#include "bitbang_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bitbang_pins.h"
#include "capture_schedule.h"
#include "clock_services.h"
#include "module1.h"
#include "module2.h"
#include "recording_port.h"
#include "recording_priority.h"
#include "signal_spec.h"
#include "simulated_module.h"
#include "time_bases.h"

namespace valomer::scope {
namespace {

// A counter that moves 1 µs at every read: the schedule's waits end at once in real time.
class SteppingCounter : public timing::CounterServices {
 public:
  // One tick per microsecond, so each Counter read below advances the clock by exactly 1 µs.
  std::uint64_t Frequency() override { return 1'000'000; }
  std::uint64_t Counter() override { return ++now_; }

 private:
  // The first reading returned is 1'000'001, just over one second at this frequency.
  std::uint64_t now_ = 1'000'000;
};

// Runs TakeRecord against a RecordingPort and returns its port calls as LineCalls: each Status
// call becomes a read and any other kind a write carrying its code. The counter, the priority and
// the port stay installed only while their scoped objects live, that is, for this call.
std::vector<testing::LineCall> TakeRecordCalls(int samples) {
  SteppingCounter counter;
  const Module2::ScopedCounterServices counting = Module2::UseCounterServices(counter);
  testing::RecordingPriority priority;
  testing::RecordingPort port;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(port);
  Module1::OpenPort("COM2");
  // Drops the calls OpenPort made, so only TakeRecord's own calls are compared with the stream.
  port.calls.clear();
  // If `samples` did not fit this store, taken would fall short and the EXPECT_EQ below would
  // fail.
  std::vector<std::int16_t> store(13001, 0);
  const ScheduleOutcome outcome = TakeRecord(store, samples);
  EXPECT_EQ(outcome.taken, samples);
  std::vector<testing::LineCall> calls;
  for (const auto& call : port.calls) {
    calls.push_back(call.kind == testing::RecordingPort::Kind::Status
                        ? testing::LineCall{.read = true}
                        : testing::LineCall{.read = false, .code = call.code});
  }
  return calls;
}

// Planned once and shared by both tests, so the stream and the chip's clock use the same timing.
const link::BitBangTiming kTiming = link::PlanBitBangTiming();
const link::ModemPins kPins = link::PinsOf(link::FtdiChip::Ft232h);

// For every time base, the record's stream must translate into exactly TakeRecord's port calls, in
// the same order.
TEST(BitBangRecordAtEveryTimeBase, MakesTheCaptureSchedulesPortCallsOneForOne) {
  for (const TimeBase& base : kTimeBases) {
    SCOPED_TRACE(::testing::Message() << base.MsPerDivision() << " ms/div");
    const link::BitBangRecord record(kPins, kTiming, base.recordLength);
    const testing::StreamCalls stream = testing::LineCallsOf(record);
    EXPECT_TRUE(stream.twoAtOnce.empty());
    const std::vector<testing::LineCall> expected = TakeRecordCalls(base.recordLength);
    // The sizes are asserted first, so the indexed loop never reads past either vector.
    ASSERT_EQ(stream.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(stream.calls[i], expected[i]) << "call " << i;
    }
  }
}

TEST(BitBangRecordAtEveryTimeBase, ReadsBackTheModulesValuesOneSlotApart) {
  const link::SignalSpecParse parsed = link::ParseSignalSpec("sim:wave=sine,freq=7,amp=127,offset=128");
  ASSERT_TRUE(parsed.Ok());
  // One stream step in nanoseconds; the integer division truncates any fraction of a nanosecond.
  const std::chrono::nanoseconds step(1'000'000'000 / kTiming.StepsPerSecond());
  for (const TimeBase& base : kTimeBases) {
    SCOPED_TRACE(::testing::Message() << base.MsPerDivision() << " ms/div");
    const link::BitBangRecord record(kPins, kTiming, base.recordLength);
    // The module's clock: ClockOut's callback sets it to each step's offset from the zero time
    // point.
    link::SimulatedModule::TimePoint now{};
    link::SimulatedModule module(parsed.spec, [&now] { return now; });
    testing::BitBangPins chip(kPins, module);
    const std::vector<std::uint8_t> stream = record.Stream();
    const auto values = record.Decode(chip.ClockOut(
        stream, step, [&now](std::chrono::nanoseconds at) { now = link::SimulatedModule::TimePoint{} + at; }));
    ASSERT_TRUE(values.has_value());
    const auto starts = module.ConversionStarts();
    // The first conversion yields no value, so there is one more conversion start than decoded
    // values.
    ASSERT_EQ(starts.size(), values->size() + 1);
    // The spec names no noise, so this default-seeded generator does not change the expected
    // values.
    std::mt19937 noNoise;
    for (std::size_t i = 1; i < starts.size(); ++i) {
      // Consecutive conversions must start exactly 200 µs apart on the chip's clock.
      ASSERT_EQ(starts[i] - starts[i - 1], std::chrono::microseconds(200)) << "sample " << i;
      const double seconds = std::chrono::duration<double>(starts[i] - link::SimulatedModule::TimePoint{}).count();
      // Value i-1 is compared with the signal at the start of conversion i, counted in seconds
      // from the zero time point.
      ASSERT_EQ((*values)[i - 1], link::SignalValue(parsed.spec, seconds, noNoise)) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace valomer::scope
