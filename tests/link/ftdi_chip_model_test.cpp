// The model of an FTDI chip in synchronous bit-bang mode, driven in virtual time by a host that
// streams a record's bytes to it as the port kind will: the values read back, the chip's clock
// steady while the host keeps up and stopped while it does not, the packets with their status
// bytes, the control requests, a chip taken away mid-record.

#include "ftdi_chip_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitbang_record.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace valomer::testing {
namespace {

using link::FtdiChip;

const link::BitBangTiming kTiming = link::PlanBitBangTiming();
const link::ModemPins kPins = link::PinsOf(FtdiChip::Ft232r);

// How often the host's loop comes round: it sends what the chip takes and reads every packet
// the chip has. Well within a USB frame, as a host with transfers in flight keeps the chip fed.
constexpr std::int64_t kHostTickNs = 50'000;

struct HostRun {
  std::vector<std::uint8_t> readings;
  std::size_t packets = 0;
  bool statusFirstInEvery = true;
  bool finished = false;  // every reading came back before the host gave up
};

// Sets the chip up as the port does (reset, latency timer 1 ms, the timing's divisor, bit
// mode), streams `stream` and reads until as many readings as bytes came back; the host reads
// nothing between `pauseFromNs` and `pauseToNs`. Gives up in virtual time, once far past the
// stream's length on the chip's clock.
HostRun StreamRecord(FtdiChipModel& chip, const std::vector<std::uint8_t>& stream, std::int64_t pauseFromNs = 0,
                     std::int64_t pauseToNs = 0) {
  std::int64_t now = 1'000'000;
  const std::uint32_t divisor = link::BaudDivisorFor(kTiming);
  EXPECT_TRUE(chip.Control(now, FtdiChipModel::kReset, 0, 0));
  EXPECT_TRUE(chip.Control(now, FtdiChipModel::kLatencyTimer, 1, 0));
  EXPECT_TRUE(chip.Control(now, FtdiChipModel::kBaudRate, divisor & 0xFFFF, static_cast<std::uint16_t>(divisor >> 16)));
  EXPECT_TRUE(chip.Control(now, FtdiChipModel::kBitMode,
                           static_cast<std::uint16_t>(FtdiChipModel::kSyncBitBang << 8 | link::OutputMask(kPins)), 0));
  HostRun run;
  std::size_t sent = 0;
  const std::int64_t giveUp = now + 10 * static_cast<std::int64_t>(stream.size()) * chip.StepNs() + 1'000'000'000;
  while (run.readings.size() < stream.size() && now < giveUp) {
    now += kHostTickNs;
    if (sent < stream.size()) {
      const auto taken = chip.BulkOut(now, std::span(stream).subspan(sent));
      if (!taken) break;
      sent += *taken;
    }
    if (now >= pauseFromNs && now < pauseToNs) continue;
    for (;;) {
      const auto packet = chip.BulkIn(now);
      if (!packet || packet->empty()) break;
      ++run.packets;
      run.statusFirstInEvery = run.statusFirstInEvery && packet->size() >= FtdiChipModel::kStatusBytes &&
                               packet->size() <= FtdiChipModel::kPacket && (*packet)[0] == 0x01 && (*packet)[1] == 0x60;
      run.readings.insert(run.readings.end(), packet->begin() + FtdiChipModel::kStatusBytes, packet->end());
      if (packet->size() < FtdiChipModel::kPacket) break;
    }
  }
  run.finished = run.readings.size() == stream.size();
  EXPECT_TRUE(chip.Control(now, FtdiChipModel::kBitMode, 0, 0));
  return run;
}

struct Bench {
  explicit Bench(FtdiChip chip, const std::string& signal = "sim:wave=sine,freq=23,amp=127,offset=128")
      : spec(link::ParseSignalSpec(signal).spec), module(spec, [this] { return now; }), model(chip, module) {
    model.beforeStep = [this](std::int64_t ns) {
      now = link::SimulatedModule::TimePoint{} + std::chrono::nanoseconds(ns);
    };
  }
  // The module's clock is the chip's: the instant of the step that drives it.
  link::SignalSpec spec;
  link::SimulatedModule::TimePoint now{};
  link::SimulatedModule module;
  FtdiChipModel model;
};

// The signal at each of the module's conversion starts, the thrown-away one left out.
std::vector<std::int16_t> ExpectedValues(const Bench& bench) {
  std::vector<std::int16_t> values;
  std::mt19937 noNoise;
  const auto starts = bench.module.ConversionStarts();
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const double seconds = std::chrono::duration<double>(starts[i] - link::SimulatedModule::TimePoint{}).count();
    values.push_back(link::SignalValue(bench.spec, seconds, noNoise));
  }
  return values;
}

std::vector<std::int64_t> Gaps(const std::vector<std::int64_t>& times) {
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  return gaps;
}

// A host that keeps up: every step one step after the last, every conversion one slot after
// the last, the values the module's, and the lines at rest once the bit mode is reset.
TEST(FtdiChipModel, ARecordStreamedInTimeComesBackOnTheChipsClock) {
  for (const FtdiChip chip : {FtdiChip::Ft232r, FtdiChip::Ft232h, FtdiChip::Ft231x}) {
    SCOPED_TRACE(static_cast<int>(chip));
    Bench bench(chip);
    const link::BitBangRecord record(kPins, kTiming, 550);
    const HostRun run = StreamRecord(bench.model, record.Stream());
    ASSERT_TRUE(run.finished) << run.readings.size() << " of " << record.Size() << " readings";
    EXPECT_TRUE(run.statusFirstInEvery);
    EXPECT_EQ(bench.model.StepNs(), 8'000);
    ASSERT_EQ(bench.model.StepTimes().size(), record.Size());
    for (const std::int64_t gap : Gaps(bench.model.StepTimes())) ASSERT_EQ(gap, 8'000);
    const auto starts = bench.module.ConversionStarts();
    ASSERT_EQ(starts.size(), 551u);
    for (std::size_t i = 1; i < starts.size(); ++i)
      ASSERT_EQ(starts[i] - starts[i - 1], std::chrono::microseconds(200));
    EXPECT_EQ(record.Decode(run.readings), ExpectedValues(bench));
    EXPECT_FALSE(bench.module.Powered());
  }
}

// A host that stops reading: the buffer to the host fills, the clock stops until the host
// reads again. The values stay the module's; the instants move.
TEST(FtdiChipModel, AStalledHostStopsTheClockAndKeepsTheData) {
  Bench bench(FtdiChip::Ft232r);
  const link::BitBangRecord record(kPins, kTiming, 550);
  const HostRun run = StreamRecord(bench.model, record.Stream(), 20'000'000, 30'000'000);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(bench.model.StepTimes().size(), record.Size());
  const std::vector<std::int64_t> gaps = Gaps(bench.model.StepTimes());
  const std::int64_t longest = *std::max_element(gaps.begin(), gaps.end());
  EXPECT_GT(longest, 5'000'000) << "the clock did not stop";
  EXPECT_EQ(record.Decode(run.readings), ExpectedValues(bench));
  const auto starts = bench.module.ConversionStarts();
  int moved = 0;
  for (std::size_t i = 1; i < starts.size(); ++i) moved += starts[i] - starts[i - 1] != std::chrono::microseconds(200);
  EXPECT_GT(moved, 0);
}

// Packets: a full one as soon as 62 readings wait, a shorter one only once the latency timer
// has run out since the last.
TEST(FtdiChipModel, SendsAShortPacketOnlyWhenTheLatencyTimerRunsOut) {
  Bench bench(FtdiChip::Ft232h);
  FtdiChipModel& chip = bench.model;
  ASSERT_TRUE(chip.Control(0, FtdiChipModel::kLatencyTimer, 4, 0));
  ASSERT_TRUE(chip.Control(0, FtdiChipModel::kBaudRate, 384, 0));
  ASSERT_TRUE(chip.Control(0, FtdiChipModel::kBitMode, FtdiChipModel::kSyncBitBang << 8 | 0x15, 0));
  const std::vector<std::uint8_t> ten(10, 0x15);
  ASSERT_EQ(chip.BulkOut(0, ten), 10u);
  EXPECT_EQ(chip.BulkIn(1'000'000), std::vector<std::uint8_t>{});  // ten readings, 1 ms: NAK
  const auto late = chip.BulkIn(4'000'000);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->size(), 12u);
  const std::vector<std::uint8_t> hundred(100, 0x15);
  ASSERT_EQ(chip.BulkOut(4'000'000, hundred), 100u);
  const auto full = chip.BulkIn(4'000'000 + 62 * 8'000);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 64u);
}

TEST(FtdiChipModel, ControlRequests) {
  struct DivisorCase {
    std::uint32_t encoded;
    bool highSpeed;
    std::optional<double> steps;
  };
  const std::vector<DivisorCase> divisors = {
      {384, false, 125'000.0},           {0, false, 48e6},          {1, false, 32e6},
      {0x4138, false, 153'600.0},        {2 | 0x20000, true, 96e6}, {2 | 0x20000, false, 24e6},
      {1 | 0x20000, true, std::nullopt},
  };
  for (const DivisorCase& c : divisors) {
    EXPECT_EQ(BitBangStepsPerSecond(c.encoded, c.highSpeed), c.steps) << std::hex << c.encoded;
  }
  link::SimulatedModule module;
  FtdiChipModel::Build noBitBang = FtdiChipModel::BuildOf(FtdiChip::Ft232r);
  noBitBang.syncBitBang = false;
  FtdiChipModel refusing(noBitBang, module);
  EXPECT_FALSE(refusing.Control(0, FtdiChipModel::kBitMode, FtdiChipModel::kSyncBitBang << 8 | 0x15, 0));
  EXPECT_FALSE(refusing.InSyncBitBang());
  EXPECT_FALSE(refusing.Control(0, 0x90, 0, 0));  // no such request: a stall
  EXPECT_FALSE(refusing.Control(0, FtdiChipModel::kLatencyTimer, 0, 0));
  EXPECT_TRUE(refusing.Control(0, FtdiChipModel::kBitMode, 0, 0));
}

TEST(FtdiChipModel, AChipTakenAwayFailsEveryRequest) {
  Bench bench(FtdiChip::Ft232r);
  FtdiChipModel& chip = bench.model;
  ASSERT_TRUE(chip.Control(0, FtdiChipModel::kBitMode, FtdiChipModel::kSyncBitBang << 8 | 0x15, 0));
  chip.Unplug();
  const std::vector<std::uint8_t> bytes(4, 0x15);
  EXPECT_FALSE(chip.BulkOut(1'000, bytes).has_value());
  EXPECT_FALSE(chip.BulkIn(1'000).has_value());
  EXPECT_FALSE(chip.Control(1'000, FtdiChipModel::kBitMode, 0, 0));
}

}  // namespace
}  // namespace valomer::testing
