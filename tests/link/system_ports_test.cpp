// The port router: which backend an open goes to, by the port variables, and that every later
// call follows its handle to the backend that gave it out.

#include "system_ports.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module1.h"
#include "recording_port.h"
#include "scoped_env.h"

namespace {

using valomer::link::Escape;
using valomer::link::Handle;
using valomer::link::kInvalidHandle;
using valomer::link::PortRouter;
using valomer::link::SimulatedPorts;
using valomer::testing::RecordingPort;
using Kind = RecordingPort::Kind;

// A router over a recording platform and a made-up environment; no device is ever touched.
class RouterTest : public ::testing::Test {
 protected:
  // Builds the router on first use, with a fresh RecordingPort. platform_ only observes that port;
  // the router owns it, so resetting router_ leaves platform_ dangling until the next Router()
  // call.
  PortRouter& Router() {
    if (!router_) {
      auto platform = std::make_unique<RecordingPort>();
      platform_ = platform.get();
      router_ = std::make_unique<PortRouter>(
          std::move(platform), [this](const std::string& variable) -> std::optional<std::string> {
            const auto found = environment_.find(variable);
            if (found == environment_.end()) return std::nullopt;
            return found->second;
          });
    }
    return *router_;
  }

  std::map<std::string, std::string> environment_;
  RecordingPort* platform_ = nullptr;
  std::unique_ptr<PortRouter> router_;
};

struct RouteCase {
  const char* what;
  std::map<std::string, std::string> environment;
  std::string name;
  // Simulated means the simulator gave a handle, Platform means the recording port was asked to
  // open, and Nowhere means no backend was asked and the open failed.
  enum { Simulated, Platform, Nowhere } route;
  // For the no-variable cases this is DefaultDevicePath's answer for the port name.
  std::string device;  // for Platform: the path the platform is asked to open
};

TEST_F(RouterTest, OpenFollowsThePortVariable) {
  const std::vector<RouteCase> cases = {
      {"sim", {{"VALOMER_COM1", "sim"}}, "COM1", RouteCase::Simulated, ""},
      {"sim with a signal", {{"VALOMER_COM2", "sim:wave=dc"}}, "COM2", RouteCase::Simulated, ""},
      {"a device path", {{"VALOMER_COM1", "/dev/ttyUSB0"}}, "COM1", RouteCase::Platform,
       "/dev/ttyUSB0"},
      {"any other text is a path", {{"VALOMER_COM2", "./COM2"}}, "COM2", RouteCase::Platform,
       "./COM2"},
      {"no variable: the platform's port", {}, "COM1", RouteCase::Platform,
       valomer::link::DefaultDevicePath("COM1")},
      {"the other port's variable does not count", {{"VALOMER_COM2", "sim"}}, "COM1",
       RouteCase::Platform, valomer::link::DefaultDevicePath("COM1")},
      {"an empty variable opens nothing", {{"VALOMER_COM1", ""}}, "COM1", RouteCase::Nowhere, ""},
      {"a bad signal text fails in the simulator", {{"VALOMER_COM1", "simx"}}, "COM1",
       RouteCase::Nowhere, ""},
      {"only COM1 and COM2 have variables", {{"VALOMER_COM3", "sim"}}, "COM3",
       RouteCase::Nowhere, ""},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new router and platform, so the open counts and the simulator's modules
    // belong to that case alone.
    router_.reset();
    environment_ = c.environment;
    ::testing::internal::CaptureStderr();  // the bad signal text says why
    // Captured stderr is thrown away here. Its content is checked in
    // EveryFailedOpenSaysWhyOnOneLine.
    const Handle handle = Router().Open(c.name);
    ::testing::internal::GetCapturedStderr();
    const std::size_t platformOpens = platform_->Count(Kind::Open);
    switch (c.route) {
      case RouteCase::Simulated:
        EXPECT_GE(handle, SimulatedPorts::kFirstHandle);
        EXPECT_NE(Router().Simulated().Module(c.name), nullptr);
        EXPECT_EQ(platformOpens, 0u);
        break;
      case RouteCase::Platform:
        // The router returns the platform's handle unchanged.
        EXPECT_EQ(handle, platform_->openResult);
        ASSERT_EQ(platformOpens, 1u);
        // calls[0] is the open because the open count is exactly one and the new platform saw
        // nothing else.
        EXPECT_EQ(platform_->calls[0].name, c.device);
        break;
      case RouteCase::Nowhere:
        EXPECT_EQ(handle, kInvalidHandle);
        EXPECT_EQ(platformOpens, 0u);
        break;
    }
  }
}

TEST_F(RouterTest, CallsFollowTheirHandleToItsBackend) {
  environment_ = {{"VALOMER_COM1", "sim:wave=dc,offset=255"}, {"VALOMER_COM2", "/dev/pretend"}};
  const Handle simulated = Router().Open("COM1");
  const Handle device = Router().Open("COM2");
  ASSERT_GT(simulated, 0);
  ASSERT_GT(device, 0);
  // Every status call the platform answers returns 0x90 from now on.
  platform_->status = 0x90;

  Router().EscapeFunction(simulated, Escape::SetBreak);
  Router().EscapeFunction(device, Escape::SetDtr);
  EXPECT_TRUE(Router().Simulated().Module("COM1")->Powered());
  // There is one escape on the platform, the DTR one. SetBreak on the simulated handle went only
  // to COM1's module.
  EXPECT_EQ(platform_->Count(Kind::Escape), 1u);
  EXPECT_TRUE(platform_->LinesOf(device).dtr);

  std::uint32_t status = 0;
  Router().GetModemStatus(device, status);
  EXPECT_EQ(status, 0x90u);
  Router().EscapeFunction(simulated, Escape::SetRts);
  Router().EscapeFunction(simulated, Escape::ClrRts);
  status = 0;
  Router().GetModemStatus(simulated, status);
  // The simulated status comes from the module, where offset 255 puts a 1 on DSR. The platform's
  // status count stays at 1 from the device call.
  EXPECT_EQ(status, valomer::link::kDsrOn);
  EXPECT_EQ(platform_->Count(Kind::Status), 1u);
}

TEST_F(RouterTest, HandlesItDidNotGiveOutOrAlreadyClosedReachNoBackend) {
  environment_ = {{"VALOMER_COM1", "sim"}, {"VALOMER_COM2", "/dev/pretend"}};
  const Handle simulated = Router().Open("COM1");
  const Handle device = Router().Open("COM2");
  Router().Close(device);
  Router().Close(simulated);
  // Only the device handle's close reached the platform. The simulated close went to the
  // simulator.
  EXPECT_EQ(platform_->Count(Kind::Close), 1u);
  platform_->calls.clear();

  // From here the platform refuses opens, so failed is a handle the router never routed to any
  // backend.
  platform_->openResult = kInvalidHandle;
  const Handle failed = Router().Open("COM2");
  // Clearing the calls leaves only what the loop does to be checked.
  platform_->calls.clear();
  for (const Handle handle : {device, simulated, failed, Handle{0}, Handle{12345}}) {
    SCOPED_TRACE(handle);
    Router().EscapeFunction(handle, Escape::SetBreak);
    std::uint32_t status = 0x55;
    Router().GetModemStatus(handle, status);
    EXPECT_EQ(status, 0x55u);
    Router().Close(handle);
  }
  // No call through a closed, failed or unknown handle reaches the platform.
  EXPECT_TRUE(platform_->calls.empty());
  // The SetBreak through the closed simulated handle did not power COM1's module.
  EXPECT_FALSE(Router().Simulated().Module("COM1")->Powered());
}

// Each failed open says why on exactly one line of stderr, written once: by the router when it
// opens nothing, else by the backend it asked (here a silent recording platform, so the router
// must add nothing of its own). Whatever the variable holds, the line stays printable.
TEST_F(RouterTest, EveryFailedOpenSaysWhyOnOneLine) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string name;
    bool openedBefore;
    std::string said;  // a prefix when `exact` is false
    bool exact;
  };
  const std::vector<Case> cases = {
      {"an empty variable", {{"VALOMER_COM2", ""}}, "COM2", false,
       "valomer: COM2: no port (VALOMER_COM2 is empty)\n", true},
      {"a name with no port", {}, "COM3", false, "valomer: COM3: no such port\n", true},
      {"a bad signal text", {{"VALOMER_COM1", "simulator"}}, "COM1", false,
       "valomer: COM1 (simulated): ", false},
      {"a bad signal text with control bytes", {{"VALOMER_COM1", "sim:wave=\x1b[5m\n,x=1"}},
       "COM1", false, "valomer: COM1 (simulated): ", false},
      {"the simulated port already open", {{"VALOMER_COM1", "sim"}}, "COM1", true,
       "valomer: COM1 (simulated): already open\n", true},
      {"the platform refuses, and says so itself", {{"VALOMER_COM2", "/dev/pretend"}}, "COM2",
       false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    router_.reset();
    environment_ = c.environment;
    // Opening once first makes the case's own open meet a port that is already held.
    if (c.openedBefore) {
      ASSERT_GT(Router().Open(c.name), 0);
    }
    // Builds the router now so platform_ exists before it is told to refuse. Every case sets this,
    // but only the platform case ever asks it.
    Router();  // made now, so that its platform can be told to refuse
    platform_->openResult = kInvalidHandle;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Router().Open(c.name), kInvalidHandle);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // An exact case matches the whole output, including an empty one: the silent platform must
    // leave stderr empty.
    if (c.exact) {
      EXPECT_EQ(said, c.said);
      continue;
    }
    // rfind with position 0 returns 0 only when the output begins with the prefix.
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    // Every byte before the final newline is at least 0x20, so escape, newline and carriage-return
    // bytes taken from the variable do not appear raw.
    for (const char byte : said.substr(0, said.size() - 1)) {
      EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "raw control byte in: " << said;
    }
  }
}

// The process-wide ports read the real environment at each open.
TEST(SystemPorts, ReadTheVariablesAtEachOpen) {
  // One process-wide router, which reads the real environment through the variables.
  auto& ports = valomer::link::SystemPorts();
  {
    // The variable is set only for this block, so the open after the block sees the test
    // environment's value again.
    valomer::testing::ScopedEnv sim("VALOMER_COM1", "sim:wave=dc,offset=99");
    const Handle handle = ports.Open("COM1");
    ASSERT_GE(handle, SimulatedPorts::kFirstHandle);
    // The router's simulator is the same object SystemSimulatedPorts returns.
    EXPECT_EQ(&valomer::link::SystemSimulatedPorts(), &static_cast<PortRouter&>(ports).Simulated());
    ports.Close(handle);
  }
  // Back to the test environment's path, which does not exist.
  EXPECT_EQ(ports.Open("COM1"), kInvalidHandle);
}

TEST(SystemPorts, ASimulatedPortThroughModule1) {
  valomer::testing::ScopedEnv sim("VALOMER_COM1", "sim:wave=dc,offset=170");
  // For this scope Module1 calls go through the system router.
  const Module1::ScopedPortServices system = Module1::UsePortServices(valomer::link::SystemPorts());
  ASSERT_NE(Module1::OpenPort("COM10"), 0);
  Module1::SetTxd(1);
  Module1::SetRts(1);
  Module1::SetRts(0);
  // Offset 170 is 1010 1010 in binary, so after the RTS pulse DSR shows bit 7, a 1.
  EXPECT_EQ(Module1::ReadDsr(), 1);
  EXPECT_EQ(Module1::ReadInputs(), 2);
  Module1::ClosePort();
  // ClosePort leaves Module1 holding a handle that no longer reaches the simulated port, so DSR
  // reads 0.
  EXPECT_EQ(Module1::ReadDsr(), 0) << "after ClosePort the handle is no port";
}

}  // namespace
