// Module1 on a recording double: which service call each routine makes, on which handle, and
// what the reads make of the status word.

#include "module1.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording_port.h"
#include "system_ports.h"

namespace {

using valomer::link::Escape;
using valomer::link::Handle;
using valomer::testing::RecordingPort;
using Kind = RecordingPort::Kind;

class Module1Test : public ::testing::Test {
 protected:
  // Each test starts as the program does: no port opened yet.
  void SetUp() override { Module1::PortHandle = 0; }

  RecordingPort port_;
  Module1::ScopedPortServices installed_ = Module1::UsePortServices(port_);
};

using Output = void (*)(std::int16_t);

struct OutputCase {
  const char* routine;
  Output call;
  std::int16_t value;
  Escape expected;
};

TEST_F(Module1Test, OutputsAssertOnlyForExactlyOne) {
  const std::vector<OutputCase> cases = {
      {"SetDtr", Module1::SetDtr, 1, Escape::SetDtr},
      {"SetDtr", Module1::SetDtr, 0, Escape::ClrDtr},
      {"SetDtr", Module1::SetDtr, -1, Escape::ClrDtr},
      {"SetDtr", Module1::SetDtr, 2, Escape::ClrDtr},
      {"SetRts", Module1::SetRts, 1, Escape::SetRts},
      {"SetRts", Module1::SetRts, 0, Escape::ClrRts},
      {"SetRts", Module1::SetRts, -1, Escape::ClrRts},
      {"SetRts", Module1::SetRts, 2, Escape::ClrRts},
      {"SetTxd", Module1::SetTxd, 1, Escape::SetBreak},
      {"SetTxd", Module1::SetTxd, 0, Escape::ClrBreak},
      {"SetTxd", Module1::SetTxd, -1, Escape::ClrBreak},
      {"SetTxd", Module1::SetTxd, 2, Escape::ClrBreak},
  };
  port_.openResult = 42;
  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + "(" + std::to_string(c.value) + ")");
    port_.calls.clear();
    c.call(c.value);
    ASSERT_EQ(port_.calls.size(), 1u);
    EXPECT_EQ(port_.calls[0].kind, Kind::Escape);
    EXPECT_EQ(port_.calls[0].handle, 42);
    EXPECT_EQ(port_.calls[0].code, c.expected);
  }
}

TEST_F(Module1Test, OutputsReachTheLinesOfTheOpenPort) {
  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  Module1::SetDtr(1);
  Module1::SetRts(1);
  Module1::SetTxd(1);
  const RecordingPort::Lines on = port_.LinesOf(Module1::PortHandle);
  EXPECT_TRUE(on.dtr && on.rts && on.brk);
  Module1::SetDtr(2);
  Module1::SetRts(-1);
  Module1::SetTxd(0);
  const RecordingPort::Lines off = port_.LinesOf(Module1::PortHandle);
  EXPECT_FALSE(off.dtr || off.rts || off.brk);
}

struct StatusCase {
  std::uint32_t status;
  std::int16_t cts, dsr, ri, dcd, inputs;
};

TEST_F(Module1Test, ReadsPickTheirBitOutOfTheStatusWord) {
  const std::vector<StatusCase> cases = {
      {0x00, 0, 0, 0, 0, 0},
      {0x90, 1, 0, 0, 1, 9},  // CTS and DCD on
      {0x60, 0, 1, 1, 0, 6},  // DSR and RI on
      {0x20, 0, 1, 0, 0, 2},
      {0xF0, 1, 1, 1, 1, 15},
      {0x0F, 0, 0, 0, 0, 0},              // bits below the inputs count for nothing
      {0xFFFFFF0F, 0, 0, 0, 0, 0},        // nor do bits above them
      {0xFFFFFF2F, 0, 1, 0, 0, 2},
  };
  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status 0x" << std::hex << c.status);
    port_.status = c.status;
    port_.calls.clear();
    EXPECT_EQ(Module1::ReadCts(), c.cts);
    EXPECT_EQ(Module1::ReadDsr(), c.dsr);
    EXPECT_EQ(Module1::ReadRi(), c.ri);
    EXPECT_EQ(Module1::ReadDcd(), c.dcd);
    EXPECT_EQ(Module1::ReadInputs(), c.inputs);
    // One status call per read, each on the port's handle.
    ASSERT_EQ(port_.calls.size(), 5u);
    for (const auto& call : port_.calls) {
      EXPECT_EQ(call.kind, Kind::Status);
      EXPECT_EQ(call.handle, Module1::PortHandle);
    }
  }
}

TEST_F(Module1Test, OpenPortPassesTheFirstFourCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "COM1"}, {"COM2", "COM2"}, {"COM10", "COM1"},
      {"COM2xyz", "COM2"}, {"COM", "COM"}, {"", ""},
  };
  for (const auto& [given, opened] : cases) {
    SCOPED_TRACE("OpenPort(\"" + given + "\")");
    port_.calls.clear();
    Module1::OpenPort(given);
    ASSERT_EQ(port_.calls.size(), 1u);
    EXPECT_EQ(port_.calls[0].kind, Kind::Open);
    EXPECT_EQ(port_.calls[0].name, opened);
  }
}

TEST_F(Module1Test, OpenPortKeepsWhateverHandleCameBackAndTestsItAboveZero) {
  const std::vector<std::pair<Handle, bool>> cases = {
      {-1, false}, {0, false}, {INT32_MIN, false}, {-2, false},
      {1, true},   {3, true},  {0x50000000, true}, {INT32_MAX, true},
  };
  for (const auto& [handle, opens] : cases) {
    SCOPED_TRACE(::testing::Message() << "handle " << handle);
    port_.openResult = handle;
    const std::int16_t result = Module1::OpenPort("COM1");
    EXPECT_EQ(result != 0, opens);
    EXPECT_EQ(Module1::PortHandle, handle);
  }
}

TEST_F(Module1Test, OpenPortDoesNotCloseThePortAlreadyOpen) {
  port_.openResult = 5;
  Module1::OpenPort("COM1");
  port_.openResult = 6;
  Module1::OpenPort("COM2");
  EXPECT_EQ(port_.Count(Kind::Close), 0u);
  EXPECT_TRUE(port_.IsOpen(5));
}

TEST_F(Module1Test, ClosePortReleasesTheHandleAndKeepsIt) {
  port_.openResult = 9;
  Module1::OpenPort("COM1");
  port_.calls.clear();
  Module1::ClosePort();
  ASSERT_EQ(port_.calls.size(), 1u);
  EXPECT_EQ(port_.calls[0].kind, Kind::Close);
  EXPECT_EQ(port_.calls[0].handle, 9);
  EXPECT_FALSE(port_.IsOpen(9));
  EXPECT_EQ(Module1::PortHandle, 9);
}

// Runs every line routine once and returns what the reads gave, summed.
int RunEveryLineRoutine() {
  Module1::SetDtr(1);
  Module1::SetRts(1);
  Module1::SetTxd(1);
  return Module1::ReadCts() + Module1::ReadDsr() + Module1::ReadRi() + Module1::ReadDcd() +
         Module1::ReadInputs();
}

TEST_F(Module1Test, WithoutAnOpenPortOutputsDoNothingAndReadsGiveZero) {
  port_.status = 0xF0;  // every input on, for a port that would be open
  struct Case {
    const char* when;
    Handle openResult;  // 0: no open at all
  };
  for (const Case c : {Case{"before the first open", 0}, Case{"after a failed open", -1}}) {
    SCOPED_TRACE(c.when);
    Module1::PortHandle = 0;
    if (c.openResult != 0) {
      port_.openResult = c.openResult;
      EXPECT_EQ(Module1::OpenPort("COM1"), 0);
    }
    port_.calls.clear();
    EXPECT_EQ(RunEveryLineRoutine(), 0);
    // The routines still make their calls, on the handle as it stands, untested.
    ASSERT_EQ(port_.calls.size(), 8u);
    for (const auto& call : port_.calls) EXPECT_EQ(call.handle, c.openResult);
  }
}

// A guard names the services it replaced and, when it ends, puts them back with the handle
// of that time, whatever was opened meanwhile; putting services in place leaves the handle
// alone (a double that passes calls on may come in while a port is open). A guard moved away
// puts them back once, when its new holder ends.
TEST_F(Module1Test, AGuardPutsBackTheServicesAndTheHandleInUseBefore) {
  Module1::PortHandle = 4;  // a port open on port_
  RecordingPort other;
  other.openResult = 9;
  std::optional<Module1::ScopedPortServices> held;
  {
    Module1::ScopedPortServices guard = Module1::UsePortServices(other);
    EXPECT_EQ(&guard.Previous(), &port_);
    EXPECT_EQ(&Module1::CurrentPortServices(), &other);
    EXPECT_EQ(Module1::PortHandle, 4);
    Module1::OpenPort("COM1");
    EXPECT_EQ(other.Count(Kind::Open), 1u);
    EXPECT_EQ(port_.Count(Kind::Open), 0u);
    {
      const Module1::ScopedPortServices back = Module1::UsePortServices(port_);
      EXPECT_EQ(&back.Previous(), &other);
      Module1::PortHandle = 5;
    }
    EXPECT_EQ(&Module1::CurrentPortServices(), &other);
    EXPECT_EQ(Module1::PortHandle, 9);
    held.emplace(std::move(guard));
  }
  EXPECT_EQ(&Module1::CurrentPortServices(), &other) << "a guard moved away puts nothing back";
  EXPECT_EQ(Module1::PortHandle, 9);
  held.reset();
  EXPECT_EQ(&Module1::CurrentPortServices(), &port_);
  EXPECT_EQ(Module1::PortHandle, 4);
}

// The system's ports as the tests' environment leaves them: both variables name paths that do
// not exist, so both opens fail and the routines act on no port.
TEST_F(Module1Test, OnTheSystemPortsAFailedOpenLeavesNoPort) {
  const Module1::ScopedPortServices system = Module1::UsePortServices(valomer::link::SystemPorts());
  for (const char* name : {"COM1", "COM2", "COM20"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Module1::OpenPort(name), 0);
    EXPECT_EQ(Module1::PortHandle, valomer::link::kInvalidHandle);
    EXPECT_EQ(RunEveryLineRoutine(), 0);
  }
}

}  // namespace
