// The host's side of a streamed record and of the adapter's loop-back check, over the chip
// model in virtual time: what the host can see of the chip's clock (each transfer's arrival,
// the whole stream's time) told against what the model knows it did; the check's pattern read
// back through a DTR-to-DSR jumper, and its one line.

#include "bitbang_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "ftdi_model_port.h"

namespace valomer::link {
namespace {

using testing::FtdiModelPorts;

// The longest the model's clock stood still between two steps, in ms.
double LongestStopMs(const testing::FtdiChipModel& chip) {
  const auto& steps = chip.StepTimes();
  std::int64_t longest = 0;
  for (std::size_t k = 1; k < steps.size(); ++k) longest = std::max(longest, steps[k] - steps[k - 1] - chip.StepNs());
  return static_cast<double>(longest) / 1e6;
}

// A host kept from reading stalls the chip only once the chip's buffer to the host is full
// (256 readings on the FT232R, 2 ms; 1024 on the FT232H, 8 ms): a record is told as stalled
// exactly where the model's clock stopped for longer than the arrivals' allowance, and by
// about as long as it stopped.
TEST(StreamBitBangRecord, ToldStalledWhereTheChipsClockStopped) {
  const struct {
    FtdiChip chip;
    std::int64_t pauseMs;
  } cases[] = {{FtdiChip::Ft232r, 0}, {FtdiChip::Ft232r, 1},  {FtdiChip::Ft232r, 12},
               {FtdiChip::Ft232h, 6}, {FtdiChip::Ft232h, 25}, {FtdiChip::Ft232h, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "chip " << static_cast<int>(c.chip) << ", host away " << c.pauseMs << " ms");
    FtdiModelPorts ports(c.chip);
    ports.transport.pauseFromNs = 30'000'000;
    ports.transport.pauseToNs = 30'000'000 + c.pauseMs * 1'000'000;
    const StreamedRecord record = ports.TakeRecord(FtdiModelPorts::kHandle, 1100, nullptr);
    ASSERT_TRUE(record.failure.empty()) << record.failure;
    ASSERT_EQ(record.values.size(), 1100u);
    const double stoppedMs = LongestStopMs(ports.chip);
    EXPECT_EQ(record.mayHaveStalled, stoppedMs > kBitBangArrivalAllowanceMs) << "stopped " << stoppedMs << " ms";
    EXPECT_NEAR(record.overrunMs, stoppedMs, kBitBangArrivalAllowanceMs);
    if (c.pauseMs == 0) {
      EXPECT_EQ(stoppedMs, 0.0);
    }
  }
}

struct Checked {
  LoopbackCheck check;
  std::string line;
};

Checked Check(FtdiModelPorts& ports, std::size_t bytes) {
  Checked checked;
  checked.check = ports.CheckLoopback(FtdiModelPorts::kHandle, bytes, nullptr);
  checked.line = LoopbackCheckLine(checked.check);
  return checked;
}

TEST(CheckBitBangLoopback, ReadsThePatternBackThroughTheJumper) {
  FtdiModelPorts ports(FtdiChip::Ft232h);
  ports.chip.JumperDtrToDsr();
  const Checked checked = Check(ports, 25'000);
  EXPECT_TRUE(checked.check.Passed()) << checked.line;
  EXPECT_EQ(checked.check.bytes, 25'000u);
  EXPECT_EQ(checked.check.wrong, 0u);
  EXPECT_EQ(checked.check.chipMs, 200.0);
  EXPECT_GE(checked.check.hostMs, 200.0);
  EXPECT_TRUE(checked.line.starts_with("25000 bytes at 125000 a second: 0 read back wrong; 200.0 ms by the "
                                       "chip's clock, "))
      << checked.line;
  EXPECT_TRUE(checked.line.ends_with(": passed")) << checked.line;
  // The pattern moves DTR alone: the module behind the lines is never supplied nor started.
  EXPECT_FALSE(ports.module.Powered());
  EXPECT_TRUE(ports.module.ConversionStarts().empty());
  EXPECT_FALSE(ports.chip.InSyncBitBang());
  EXPECT_EQ(ports.transport.finished, 1u);
}

TEST(CheckBitBangLoopback, FailsWithoutTheJumperOnAStallAndOnAChipGone) {
  const struct {
    const char* name;
    bool jumper;
    std::int64_t pauseMs;
    std::int64_t unplugAtMs;
    const char* said;
  } cases[] = {
      {"no jumper", false, 0, -1, "read back wrong (the first at byte "},
      {"a host away 20 ms", true, 20, -1, "FAILED, the chip's clock may have stopped (more than 6.0 ms late)"},
      {"pulled out", true, 0, 50, "the adapter failed the check: the adapter is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FtdiModelPorts ports(FtdiChip::Ft232r);
    if (c.jumper) ports.chip.JumperDtrToDsr();
    ports.transport.pauseFromNs = 40'000'000;
    ports.transport.pauseToNs = 40'000'000 + c.pauseMs * 1'000'000;
    ports.transport.unplugAtNs = c.unplugAtMs < 0 ? -1 : c.unplugAtMs * 1'000'000;
    const Checked checked = Check(ports, 25'000);
    EXPECT_FALSE(checked.check.Passed());
    EXPECT_NE(checked.line.find(c.said), std::string::npos) << checked.line;
    EXPECT_EQ(checked.line.find('\n'), std::string::npos);
    EXPECT_EQ(ports.transport.finished, 1u);
  }
}

}  // namespace
}  // namespace valomer::link
