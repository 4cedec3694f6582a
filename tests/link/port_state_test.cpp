// Each port's state as Module1 leaves it, and the kind of reason a failed open hands up: through
// the system's router (its own refusals, the simulated module's) over a platform double that
// refuses as a backend does. What the kinds are called on screen is the window's
// (tests/window/port_state_test.cpp).

#include "port_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure_report.h"
#include "module1.h"
#include "recording_port.h"
#include "system_ports.h"

namespace {

using valomer::link::Handle;
using valomer::link::kInvalidHandle;
using valomer::link::OpenFailure;
using valomer::link::PortRouter;
using valomer::link::PortState;
using valomer::link::PortStateOf;
using Stage = PortState::Stage;

// A platform whose every open fails the way a backend reports it: one line and its kind.
class RefusingPlatform : public valomer::testing::RecordingPort {
 public:
  OpenFailure kind = OpenFailure::HeldElsewhere;
  Handle Open(const std::string& name) override {
    RecordingPort::Open(name);
    valomer::link::ReportOpenFailure(name, "refused", kind);
    return kInvalidHandle;
  }
};

class PortStates : public ::testing::Test {
 protected:
  void SetUp() override {
    valomer::link::ForgetPortStates();
    Module1::PortHandle = 0;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A router over `platform` that reads `variables` only; the settings file lies in the test's
  // folder on every system.
  std::unique_ptr<PortRouter> Router(std::map<std::string, std::string> variables,
                                     std::unique_ptr<valomer::link::PortServices> platform) {
    variables["XDG_CONFIG_HOME"] = folder_.string();
    variables["APPDATA"] = folder_.string();
    return std::make_unique<PortRouter>(std::move(platform),
                                        [variables](const std::string& name) -> std::optional<std::string> {
                                          const auto found = variables.find(name);
                                          if (found == variables.end()) return std::nullopt;
                                          return found->second;
                                        });
  }

  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / "valomer-port-state-test";
};

// Every way the router or a backend refuses COM1 comes up as its kind, whatever failed before.
TEST_F(PortStates, AFailedOpenKeepsTheKindItsBackendReported) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    bool settingsFileIsAFolder;
    const char* port;
    OpenFailure expected;
  };
  const std::vector<Case> cases = {
      {"the variable empty", {{"VALOMER_COM1", ""}}, false, "COM1", OpenFailure::NoPortChosen},
      {"a simulated signal it cannot play",
       {{"VALOMER_COM1", "sim:wave=chirp"}},
       false,
       "COM1",
       OpenFailure::BadSetting},
      {"the platform refuses the device",
       {{"VALOMER_COM1", "dev-of-the-test"}},
       false,
       "COM1",
       OpenFailure::HeldElsewhere},
      {"the settings file cannot be read", {}, true, "COM1", OpenFailure::SettingsRefused},
      {"a name with no port by default", {}, false, "COM3", OpenFailure::NoSuchPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_ / "valomer");
    std::unique_ptr<PortRouter> router = Router(c.variables, std::make_unique<RefusingPlatform>());
    if (c.settingsFileIsAFolder) {
      std::filesystem::create_directories(
          std::filesystem::u8path(valomer::link::PortSettingsPath([&](const std::string& name) {
            return name == "XDG_CONFIG_HOME" || name == "APPDATA" ? std::optional(folder_.string()) : std::nullopt;
          })));
    }
    const Module1::ScopedPortServices use = Module1::UsePortServices(*router);
    // A reason left from another failure must not pass for this open's.
    valomer::link::ReportOpenFailure("elsewhere", "unrelated", OpenFailure::AccessDenied);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Module1::OpenPort(c.port), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "the line on stderr stays: " << said;
    const PortState state = PortStateOf(c.port);
    EXPECT_EQ(state.stage, Stage::Failed);
    EXPECT_EQ(state.failure, c.expected);
  }
}

// A port is in use from its open to its close, not available after a failed open (even one that
// reported nothing: its reason unknown, not the last one's), and a second open of the simulated
// port that is still open is refused as a held port.
TEST_F(PortStates, EachPortGoesThroughItsStages) {
  std::unique_ptr<PortRouter> router = Router({{"VALOMER_COM1", "sim"}, {"VALOMER_COM2", "missing"}},
                                              std::make_unique<valomer::testing::RecordingPort>());
  const Module1::ScopedPortServices use = Module1::UsePortServices(*router);
  EXPECT_EQ(PortStateOf("COM1").stage, Stage::NotOpened);

  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  const Handle first = Module1::PortHandle;
  EXPECT_EQ(PortStateOf("COM1").stage, Stage::Open);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Module1::OpenPort("COM1"), 0);  // the first is still open
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(PortStateOf("COM1").stage, Stage::Failed);
  EXPECT_EQ(PortStateOf("COM1").failure, OpenFailure::HeldElsewhere);
  Module1::PortHandle = first;
  Module1::ClosePort();
  EXPECT_EQ(PortStateOf("COM1").stage, Stage::Failed) << "the last opening's state stands until the next";

  ASSERT_NE(Module1::OpenPort("COM1"), 0);
  Module1::ClosePort();
  EXPECT_EQ(PortStateOf("COM1").stage, Stage::Closed);

  // The recording platform refuses "missing" without a word.
  valomer::testing::RecordingPort silent;
  silent.openResult = kInvalidHandle;
  const Module1::ScopedPortServices quiet = Module1::UsePortServices(silent);
  valomer::link::ReportOpenFailure("elsewhere", "unrelated", OpenFailure::AccessDenied);
  EXPECT_EQ(Module1::OpenPort("COM2"), 0);
  EXPECT_EQ(PortStateOf("COM2").stage, Stage::Failed);
  EXPECT_EQ(PortStateOf("COM2").failure, OpenFailure::Unknown);
  EXPECT_EQ(PortStateOf("COM1").stage, Stage::Closed) << "one port's open leaves the other's state";
}

}  // namespace
