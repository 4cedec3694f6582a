// The capture on a port that streams whole records (an FTDI chip in synchronous bit-bang mode,
// here the chip model in virtual time with the simulated module behind it): at every time base
// the record is the module's values, exactly 0.2 ms apart by the chip's clock, with no line
// call and no realtime class; a host that stalls the chip is told late; a chip that refuses,
// or is pulled out mid-record, stores nothing; a trigger takes the line path.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "capture_schedule.h"
#include "diagnostics.h"
#include "ftdi_model_port.h"
#include "module1.h"
#include "module2.h"
#include "recording_priority.h"
#include "signal_spec.h"
#include "time_bases.h"
#include "trigger.h"

namespace valomer::scope {
namespace {

using testing::FtdiModelPorts;

// The signal at each of the module's conversion starts after the thrown-away one.
std::vector<std::int16_t> ModuleValues(const FtdiModelPorts& ports) {
  std::vector<std::int16_t> values;
  std::mt19937 noNoise;
  const auto starts = ports.module.ConversionStarts();
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const double seconds = std::chrono::duration<double>(starts[i] - link::SimulatedModule::TimePoint{}).count();
    values.push_back(link::SignalValue(ports.spec, seconds, noNoise));
  }
  return values;
}

struct StreamedRun {
  std::vector<std::int16_t> store = std::vector<std::int16_t>(13001, -7);
  std::vector<double> startsMs = std::vector<double>(13001, -7.0);
  ScheduleOutcome outcome;
  std::vector<bool> priority;
};

StreamedRun Take(FtdiModelPorts& ports, int count, const Trigger& trigger = {},
                 const std::atomic<bool>* stop = nullptr) {
  testing::RecordingPriority priority;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(ports);
  EXPECT_NE(Module1::OpenPort("COM2"), 0);
  StreamedRun run;
  run.outcome = TakeRecord(run.store, count, stop, trigger, run.startsMs);
  Module1::ClosePort();
  run.priority = priority.calls;
  return run;
}

TEST(StreamedCapture, EveryTimeBaseIsTheModulesValuesOnTheChipsClock) {
  for (const link::FtdiChip chip : {link::FtdiChip::Ft232r, link::FtdiChip::Ft232h}) {
    for (const TimeBase& base : kTimeBases) {
      SCOPED_TRACE(::testing::Message() << "chip " << static_cast<int>(chip) << ", " << base.MsPerDivision()
                                        << " ms/div");
      FtdiModelPorts ports(chip);
      const int count = base.recordLength;
      const StreamedRun run = Take(ports, count);
      ASSERT_EQ(run.outcome.taken, count);
      EXPECT_FALSE(run.outcome.failed);
      EXPECT_FALSE(run.outcome.deviceMayHaveStalled);
      EXPECT_EQ(run.outcome.lateSamples, 0);
      EXPECT_EQ(ports.lineCalls, 0);
      EXPECT_TRUE(run.priority.empty());  // the chip keeps the time: no realtime class
      const std::vector<std::int16_t> expected = ModuleValues(ports);
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(count));
      const auto starts = ports.module.ConversionStarts();
      for (int i = 1; i <= count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_EQ(run.store[at], expected[at - 1]) << "sample " << i;
        ASSERT_EQ(run.startsMs[at], kSampleSpacingMs * (i - 1)) << "sample " << i;
        ASSERT_EQ(starts[at] - starts[at - 1], std::chrono::microseconds(200)) << "sample " << i;
      }
      EXPECT_EQ(run.store[0], -7);
      EXPECT_EQ(run.store[static_cast<std::size_t>(count) + 1], -7);
      EXPECT_FALSE(ports.module.Powered());
      EXPECT_FALSE(ports.chip.InSyncBitBang());
    }
  }
}

// The host kept from reading for 10 ms: the chip's buffer fills and its clock stops. The values
// are still the module's; the record is told late, every sample, by how much it overran.
TEST(StreamedCapture, AHostThatStalledTheChipIsToldLate) {
  FtdiModelPorts ports(link::FtdiChip::Ft232r);
  ports.transport.pauseFromNs = 20'000'000;
  ports.transport.pauseToNs = 30'000'000;
  const StreamedRun run = Take(ports, 550);
  ASSERT_EQ(run.outcome.taken, 550);
  EXPECT_TRUE(run.outcome.deviceMayHaveStalled);
  EXPECT_EQ(run.outcome.lateSamples, 550);
  EXPECT_GT(run.outcome.worstLateMs, 5.0);
  const std::vector<std::int16_t> expected = ModuleValues(ports);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run.store.begin() + 1));
}

TEST(StreamedCapture, AChipThatRefusesOrIsPulledOutStoresNothingAndEndsInTheUart) {
  struct Case {
    const char* name;
    bool refuses;
    std::int64_t unplugAtNs;
    const char* said;
  };
  for (const Case& c : {Case{"refuses bit-bang", true, -1, "the adapter refused synchronous bit-bang mode"},
                        Case{"pulled out mid-record", false, 40'000'000, "the adapter is gone"}}) {
    SCOPED_TRACE(c.name);
    FtdiModelPorts ports(link::FtdiChip::Ft232r);
    if (c.refuses) ports.chip.RefuseBitBang();
    ports.transport.unplugAtNs = c.unplugAtNs;
    std::FILE* said = std::tmpfile();
    ASSERT_NE(said, nullptr);
    const base::DiagnosticsSink before = base::SetDiagnosticsSink({"valomer", said});
    const StreamedRun run = Take(ports, 550);
    base::SetDiagnosticsSink(before);
    std::rewind(said);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, said), nullptr);
    EXPECT_EQ(std::string(line), std::string("valomer: record on the FTDI adapter failed: ") + c.said + "\n");
    EXPECT_EQ(std::fgetc(said), EOF) << "one line";
    std::fclose(said);
    EXPECT_TRUE(run.outcome.failed);
    EXPECT_EQ(run.outcome.taken, 0);
    EXPECT_TRUE(std::all_of(run.store.begin(), run.store.end(), [](std::int16_t v) { return v == -7; }));
    EXPECT_EQ(ports.transport.finished, 1u);
    EXPECT_FALSE(ports.module.Powered() && c.refuses);
  }
}

TEST(StreamedCapture, AStopEndsItWithNothingStored) {
  FtdiModelPorts ports(link::FtdiChip::Ft232h);
  std::atomic<bool> stop{true};
  const StreamedRun run = Take(ports, 550, {}, &stop);
  EXPECT_TRUE(run.outcome.stopped);
  EXPECT_FALSE(run.outcome.failed);
  EXPECT_EQ(run.outcome.taken, 0);
  EXPECT_EQ(ports.transport.finished, 1u);
  EXPECT_FALSE(ports.chip.InSyncBitBang());
}

// A trigger watches each value as it comes: the line path, whatever the port.
TEST(StreamedCapture, ATriggeredRecordTakesTheLinePath) {
  FtdiModelPorts ports(link::FtdiChip::Ft232h);
  const Trigger trigger{.edge = TriggerEdge::Rising, .level = 128, .timeoutS = 0.002};
  const StreamedRun run = Take(ports, 550, trigger);
  EXPECT_TRUE(run.outcome.timedOut);
  EXPECT_GT(ports.lineCalls, 0);
  EXPECT_EQ(ports.transport.finished, 0u);
}

// A run that holds the realtime class asks for it only once a record needs it: streamed
// records never do, and a trigger set midway (the line path) asks then, once for the rest.
TEST(StreamedCapture, ARunHoldsTheRealtimeClassOnlyFromItsFirstLineRecord) {
  FtdiModelPorts ports(link::FtdiChip::Ft232h);
  testing::RecordingPriority priority;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(ports);
  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  std::vector<std::int16_t> store(13001, 0);
  const Trigger trigger{.edge = TriggerEdge::Rising, .level = 128, .timeoutS = 0.002};
  {
    RealtimeHold hold;
    for (int record = 0; record < 3; ++record) EXPECT_EQ(TakeRecord(hold, store, 550, nullptr, Trigger{}).taken, 550);
    EXPECT_TRUE(priority.calls.empty());
    for (int record = 0; record < 2; ++record) EXPECT_TRUE(TakeRecord(hold, store, 550, nullptr, trigger).timedOut);
    EXPECT_EQ(TakeRecord(hold, store, 550, nullptr, Trigger{}).taken, 550);
    EXPECT_EQ(priority.calls, std::vector<bool>{true});
  }
  EXPECT_EQ(priority.calls, (std::vector<bool>{true, false}));
  Module1::ClosePort();
}

}  // namespace
}  // namespace valomer::scope
