// AD: the line sequence of one cycle on a recording double, the value built from the DSR
// samples, and whole cycles against the simulated converter module.

#include "converter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "module1.h"
#include "module2.h"
#include "recording_port.h"
#include "simulated_port.h"

namespace {

using valomer::link::AD;
using valomer::link::Escape;
using valomer::link::kDsrOn;
using valomer::testing::RecordingPort;
using Kind = RecordingPort::Kind;

class ConverterTest : public ::testing::Test {
 protected:
  // AD times its start pulse with WaitMs, which measures true time only on a started clock.
  // No port is open at the start.
  void SetUp() override {
    Module2::StartClock();
    Module1::PortHandle = 0;
  }

  RecordingPort port_;
  Module1::ScopedPortServices installed_ = Module1::UsePortServices(port_);
};

TEST_F(ConverterTest, OneCycleIsTheFixedSequenceOfTwentySixLineCalls) {
  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  port_.calls.clear();
  AD();

  std::vector<Kind> expectedKinds = {Kind::Escape, Kind::Escape};
  std::vector<Escape> expectedCodes = {Escape::SetRts, Escape::ClrRts};
  for (int bit = 0; bit < 8; ++bit) {
    expectedKinds.insert(expectedKinds.end(), {Kind::Status, Kind::Escape, Kind::Escape});
    expectedCodes.insert(expectedCodes.end(), {Escape::SetDtr, Escape::ClrDtr});
  }
  ASSERT_EQ(port_.calls.size(), 26u);
  for (std::size_t i = 0; i < port_.calls.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "call " << i);
    EXPECT_EQ(port_.calls[i].kind, expectedKinds[i]);
    EXPECT_EQ(port_.calls[i].handle, Module1::PortHandle);
  }
  EXPECT_EQ(port_.Escapes(), expectedCodes);

  const RecordingPort::Lines after = port_.LinesOf(Module1::PortHandle);
  EXPECT_FALSE(after.rts);
  EXPECT_FALSE(after.dtr);
  EXPECT_FALSE(after.brk);  // the supply is the caller's business
}

TEST_F(ConverterTest, RtsIsHeldAtLeastTheStartPulse) {
  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  port_.calls.clear();
  AD();
  ASSERT_GE(port_.calls.size(), 2u);
  EXPECT_GE(port_.calls[1].when - port_.calls[0].when, std::chrono::microseconds(10));
}

struct BitsCase {
  std::vector<bool> dsr;  // the eight samples, first (most significant) first
  float expected;
};

TEST_F(ConverterTest, ValueIsTheDsrSamplesMostSignificantFirst) {
  const std::vector<BitsCase> cases = {
      {{1, 1, 1, 1, 1, 1, 1, 1}, 255.0f},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0f},
      {{1, 0, 0, 0, 0, 0, 0, 0}, 128.0f},
      {{0, 0, 0, 0, 0, 0, 0, 1}, 1.0f},
      {{1, 0, 1, 0, 1, 0, 1, 0}, 170.0f},
      {{0, 1, 0, 1, 0, 1, 0, 1}, 85.0f},
      {{0, 1, 1, 1, 1, 1, 1, 1}, 127.0f},
  };
  // Off: every other input on, so that only the DSR bit may count. On: DSR alone.
  constexpr std::uint32_t kOthersOn = 0xD0;
  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  for (const BitsCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "expected " << c.expected);
    port_.statusScript.clear();
    for (const bool on : c.dsr) port_.statusScript.push_back(on ? kDsrOn : kOthersOn);
    EXPECT_EQ(AD(), c.expected);
    EXPECT_TRUE(port_.statusScript.empty());
  }
}

TEST_F(ConverterTest, WithNoPortOpenTheWholeCycleRunsAndGivesZero) {
  port_.status = kDsrOn;  // what an open port would show
  for (const valomer::link::Handle handle : {0, -1}) {
    SCOPED_TRACE(handle);
    Module1::PortHandle = handle;
    port_.calls.clear();
    EXPECT_EQ(AD(), 0.0f);
    EXPECT_EQ(port_.calls.size(), 26u);
  }
}

// Whole cycles on the simulated converter module, through Module1 as the capture run uses it.
class ConverterOnModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { Module2::StartClock(); }

  // Opens COM1 on the module with `spec`, switches the supply on when `supplied`.
  void Open(const std::string& spec, bool supplied = true) {
    Module1::PortHandle = ports_.OpenWithSpec("COM1", spec);
    ASSERT_GT(Module1::PortHandle, 0) << spec;
    Module1::SetRts(0);
    Module1::SetDtr(0);
    Module1::SetTxd(supplied ? 1 : 0);
  }
  void TearDown() override { Module1::ClosePort(); }

  valomer::testing::ManualClock clock_;
  valomer::link::SimulatedPorts ports_{clock_.Source()};
  Module1::ScopedPortServices installed_ = Module1::UsePortServices(ports_);
};

TEST_F(ConverterOnModuleTest, SteadyLevelsComeBackExactly) {
  for (const int level : {0, 255, 128, 1, 170, 85, 127}) {
    SCOPED_TRACE(level);
    Open("sim:wave=dc,offset=" + std::to_string(level));
    EXPECT_EQ(AD(), static_cast<float>(level));
    EXPECT_EQ(AD(), static_cast<float>(level));  // the module is ready for the next cycle
    Module1::ClosePort();
  }
}

TEST_F(ConverterOnModuleTest, AnUnsuppliedModuleReadsZero) {
  Open("sim:wave=dc,offset=255", false);
  EXPECT_EQ(AD(), 0.0f);
  EXPECT_EQ(ports_.Module("COM1")->ConversionCount(), 0u);
}

TEST_F(ConverterOnModuleTest, ASquareWaveIsSampledAtEachCycleStart) {
  // 10 Hz: high (128 + 100) for the first 50 ms of every 100 ms, low (128 - 100) after.
  Open("sim:wave=square,freq=10,amp=100,offset=128");
  const std::vector<std::pair<double, float>> cases = {
      {0.000, 228.0f}, {0.020, 228.0f}, {0.0499, 228.0f}, {0.050, 28.0f},
      {0.070, 28.0f},  {0.0999, 28.0f}, {0.100, 228.0f},  {1.260, 28.0f},
  };
  for (const auto& [seconds, expected] : cases) {
    SCOPED_TRACE(::testing::Message() << seconds << " s");
    clock_.Set(std::chrono::duration<double>(seconds));
    EXPECT_EQ(AD(), expected);
  }
}

}  // namespace
