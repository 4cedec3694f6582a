// The simulated module behind port services: handles, exclusive use, one module per port,
// malformed signal texts and the slow-port latency.

#include "simulated_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using valomer::link::Escape;
using valomer::link::Handle;
using valomer::link::kDsrOn;
using valomer::link::kInvalidHandle;
using valomer::link::SimulatedPorts;

// One conversion cycle through the services (the converter cycle without its wait).
int ReadSample(SimulatedPorts& ports, Handle handle) {
  // Pulses RTS to start a conversion, then reads the eight DSR bits most significant first. It
  // uses the same order as the module test, so a handle that reaches nothing reads 0.
  ports.EscapeFunction(handle, Escape::SetRts);
  ports.EscapeFunction(handle, Escape::ClrRts);
  int value = 0;
  for (int weight = 128; weight >= 1; weight /= 2) {
    std::uint32_t status = 0;
    ports.GetModemStatus(handle, status);
    // Each DSR bit adds its weight. For example, 0xA5 sums to 128 + 32 + 4 + 1 = 165.
    value += (status & kDsrOn) != 0 ? weight : 0;
    ports.EscapeFunction(handle, Escape::SetDtr);
    ports.EscapeFunction(handle, Escape::ClrDtr);
  }
  return value;
}

TEST(SimulatedPorts, HandlesAreHighAndNeverReused) {
  SimulatedPorts ports;
  const Handle first = ports.Open("COM1");
  // Handles start at kFirstHandle or higher.
  ASSERT_GE(first, SimulatedPorts::kFirstHandle);
  ports.Close(first);
  const Handle second = ports.Open("COM1");
  EXPECT_GE(second, SimulatedPorts::kFirstHandle);
  // A reopened port gets a new handle, so a stale handle cannot reach the new open.
  EXPECT_NE(second, first);
}

TEST(SimulatedPorts, APortIsUsedExclusively) {
  SimulatedPorts ports;
  const Handle held = ports.Open("COM1");
  ASSERT_GT(held, 0);
  EXPECT_EQ(ports.Open("COM1"), kInvalidHandle);
  // A held port also refuses an open with a signal text. The refusal does not depend on which open
  // is used.
  EXPECT_EQ(ports.OpenWithSpec("COM1", "sim:wave=dc"), kInvalidHandle);
  EXPECT_GT(ports.Open("COM2"), 0) << "another port is free";
  ports.Close(held);
  EXPECT_GT(ports.Open("COM1"), 0) << "free again once closed";
}

TEST(SimulatedPorts, EachPortHasItsOwnModule) {
  SimulatedPorts ports;
  // The text after "sim:" picks the signal. A DC offset of N makes every conversion read N.
  const Handle com1 = ports.OpenWithSpec("COM1", "sim:wave=dc,offset=10");
  const Handle com2 = ports.OpenWithSpec("COM2", "sim:wave=dc,offset=200");
  ports.EscapeFunction(com1, Escape::SetBreak);
  EXPECT_EQ(ReadSample(ports, com1), 10);
  // COM2 reads 0 despite its offset of 200 because the break went only to COM1's module.
  EXPECT_EQ(ReadSample(ports, com2), 0) << "COM2's module has no supply";
  ports.EscapeFunction(com2, Escape::SetBreak);
  EXPECT_EQ(ReadSample(ports, com2), 200);
  EXPECT_NE(ports.Module("COM1"), ports.Module("COM2"));
}

TEST(SimulatedPorts, StatusWordCarriesDsrAlone) {
  SimulatedPorts ports;
  const Handle handle = ports.OpenWithSpec("COM1", "sim:wave=dc,offset=255");
  ports.EscapeFunction(handle, Escape::SetBreak);
  ports.EscapeFunction(handle, Escape::SetRts);
  ports.EscapeFunction(handle, Escape::ClrRts);
  // Every bit of the status starts set, so the result shows the call writes the whole word: only
  // DSR is left on.
  std::uint32_t status = 0xFFFFFFFF;
  ports.GetModemStatus(handle, status);
  EXPECT_EQ(status, kDsrOn);
}

TEST(SimulatedPorts, HandlesThatAreNoOpenPortReachNothing) {
  SimulatedPorts ports;
  const Handle closed = ports.OpenWithSpec("COM1", "sim:wave=dc,offset=255");
  ports.Close(closed);
  // The list covers the closed handle, zero, the invalid handle, a small number and a number never
  // given out. None of them may reach a module.
  for (const Handle handle : {closed, Handle{0}, kInvalidHandle, Handle{3}, closed + 1}) {
    SCOPED_TRACE(handle);
    ports.EscapeFunction(handle, Escape::SetBreak);
    ports.EscapeFunction(handle, Escape::SetRts);
    std::uint32_t status = 0x1234;
    ports.GetModemStatus(handle, status);
    // A call on a handle that is no open port leaves the caller's status word unchanged.
    EXPECT_EQ(status, 0x1234u);
    ports.Close(handle);
  }
  // The closed port's module is still there to look at, and nothing reached it.
  ASSERT_NE(ports.Module("COM1"), nullptr);
  // The module outlives its port's close. It stays unpowered, so the SetBreak sent through the
  // closed handle never arrived.
  EXPECT_FALSE(ports.Module("COM1")->Powered());
  EXPECT_EQ(ports.Module("COM1")->ConversionCount(), 0u);
}

TEST(SimulatedPorts, ModuleIsThereFromTheFirstOpenOn) {
  SimulatedPorts ports;
  // No module exists for a port until it is first opened.
  EXPECT_EQ(ports.Module("COM1"), nullptr);
  const Handle handle = ports.Open("COM1");
  ports.EscapeFunction(handle, Escape::SetBreak);
  ReadSample(ports, handle);
  ports.Close(handle);
  ASSERT_NE(ports.Module("COM1"), nullptr);
  EXPECT_EQ(ports.Module("COM1")->ConversionCount(), 1u);
  ports.Open("COM1");
  // The first open after a close builds a fresh module, so the count starts again at zero.
  EXPECT_EQ(ports.Module("COM1")->ConversionCount(), 0u) << "a new open brings a fresh module";
}

TEST(SimulatedPorts, AMalformedSignalFailsTheOpenWithOneLineNamingTheField) {
  SimulatedPorts ports;
  ::testing::internal::CaptureStderr();
  // The frequency is not a number, which makes the spec malformed.
  const Handle handle = ports.OpenWithSpec("COM2", "sim:wave=dc,freq=fast");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(handle, kInvalidHandle);
  EXPECT_NE(said.find("COM2"), std::string::npos) << said;
  EXPECT_NE(said.find("freq"), std::string::npos) << said;
  // The first newline is the last byte, so the message is exactly one line.
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  // A failed open leaves the port free for the next open.
  EXPECT_GT(ports.OpenWithSpec("COM2", "sim:wave=dc"), 0) << "the failed open holds nothing";
}

TEST(SimulatedPorts, LatencyMakesEveryLineCallSlow) {
  SimulatedPorts ports;
  // Each line call waits about 500 µs, so ten calls take at least 5 ms.
  const Handle handle = ports.OpenWithSpec("COM1", "sim:latency_us=500");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) ports.EscapeFunction(handle, Escape::SetDtr);
  std::uint32_t status = 0;
  for (int i = 0; i < 5; ++i) ports.GetModemStatus(handle, status);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

}  // namespace
