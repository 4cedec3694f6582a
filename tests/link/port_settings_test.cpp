// The settings file where a user points COM1 and COM2 once: reading and rewriting its lines,
// and the router taking a port from it where no variable is set. Every port here opens on a
// recording platform or the simulated module; the file lies in a folder of the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure_report.h"
#include "recording_port.h"
#include "simulated_port.h"
#include "system_ports.h"

namespace {

using valomer::link::Handle;
using valomer::link::kInvalidHandle;
using valomer::link::PortRouter;
using valomer::link::PortSetting;
using valomer::link::PortValues;
using valomer::link::SimulatedPorts;
using valomer::link::WithPortSettings;
using valomer::testing::RecordingPort;

// The text mixes a comment, a COM1 line with no '=', a CR before one line's end, a commented-out
// COM2 and a third name. For each port the expected value comes from the last line that names it,
// trimmed of the spaces, tabs and CR around it.
TEST(PortSettingsText, AValueIsTheLastLineThatNamesThePort) {
  const std::string text =
      "# my adapter\n"
      "COM1 = /dev/ttyUSB0\n"
      "  com2=sim:wave=dc,offset=9   \r\n"
      "#COM2 = commented out\n"
      "COM1 /dev/ttyUSB1\n"        // no '=': not a setting
      "COM3 = /dev/ttyUSB3\n"
      "COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
      "\tCOM2 =\t\t";
  // Three lines name COM1. The one without '=' does not count, so the last line with '=' wins and
  // its long value comes back whole.
  EXPECT_EQ(PortSetting(text, "COM1"), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  // The last COM2 line has only tabs after '=', so it reads as the empty string. That is a port
  // named but left empty, which is not the same as nullopt.
  EXPECT_EQ(PortSetting(text, "COM2"), "") << "the last line, empty: no port";
  EXPECT_EQ(PortSetting(text, "COM3"), "/dev/ttyUSB3");
  // nullopt means no line names the port, as in a text that names only COM2, or an empty text.
  EXPECT_EQ(PortSetting("COM2 = sim:wave=dc\n", "COM1"), std::nullopt);
  EXPECT_EQ(PortSetting("", "COM1"), std::nullopt);
  // Only the first '=' splits the name from the value, so the value "a = b" keeps its own '='.
  EXPECT_EQ(PortSetting("COM1 = a = b", "COM1"), "a = b");
}

// Each case gives the text before, the values to set (nullopt takes a port out) and the exact text
// expected after.
TEST(PortSettingsText, RewritingReplacesThePortsLinesAndKeepsEveryOtherLine) {
  struct Case {
    const char* what;
    std::string before;
    PortValues settings;
    std::string after;
  };
  // Each platform words it for its users (port_settings_linux_test, tests/windows).
  const std::string header(valomer::link::NewSettingsComment());
  // As the expected texts show, a set port is written as "NAME = value" on the first line naming
  // it, even the lower-case "com2", and later lines naming it are dropped. Other lines, including
  // an untouched "COM1=/dev/ttyUSB9", a byte order mark and CRLF endings, stay as they were. The
  // rewritten line and a final line without one end in "\n".
  const std::vector<Case> cases = {
      {"a new file", "", {{"COM1", "/dev/ttyUSB0"}, {"COM2", "sim"}},
       header + "COM1 = /dev/ttyUSB0\nCOM2 = sim\n"},
      {"a new file, empty value", "", {{"COM1", ""}}, header + "COM1 =\n"},
      {"replaced where it stood, repeats dropped, comments kept",
       "# mine\ncom2 = /dev/ttyS1\nCOM1=/dev/ttyUSB9\n# between\nCOM2 = old\nOther = x",
       {{"COM2", "/dev/ttyACM0"}},
       "# mine\nCOM2 = /dev/ttyACM0\nCOM1=/dev/ttyUSB9\n# between\nOther = x\n"},
      {"a port taken out", "COM1 = /dev/ttyUSB0\nCOM2 = sim\n", {{"COM1", std::nullopt}, {"COM2", "sim"}},
       "COM2 = sim\n"},
      {"a port added at the end", "# only a comment\n", {{"COM2", "  /dev/ttyUSB1 "}},
       "# only a comment\nCOM2 = /dev/ttyUSB1\n"},
      {"Notepad's byte order mark stays first, the setting after it replaced",
       "\xEF\xBB\xBF" "COM1 = /dev/ttyUSB0\r\nCOM2 = sim\r\n", {{"COM1", "/dev/ttyACM0"}},
       "\xEF\xBB\xBF" "COM1 = /dev/ttyACM0\nCOM2 = sim\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // WithPortSettings gives nullopt only for a refused value (the loop at the end), so every case
    // here must succeed.
    const std::optional<std::string> after = WithPortSettings(c.before, c.settings);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, c.after);
    // Round trip: each port that was written has to read back through PortSetting.
    for (const auto& [name, value] : c.settings) {
      const std::optional<std::string> read = PortSetting(*after, name);
      // A port set to nullopt had its lines removed, so no line may name it any more.
      if (!value) {
        EXPECT_EQ(read, std::nullopt) << name;
        continue;
      }
      // The expected read value trims spaces only. For "  /dev/ttyUSB1 " first is 2 and the last
      // non-space is at 13, so 12 characters are kept. An empty value gives npos and "", which
      // matches the "COM1 =" case.
      const std::size_t first = value->find_first_not_of(' ');
      const std::string trimmed =
          first == std::string::npos ? "" : value->substr(first, value->find_last_not_of(' ') - first + 1);
      EXPECT_EQ(read, trimmed) << name << ": read back as written";
    }
  }
  // A value that would not stay on its line is refused, not written.
  for (const std::string& bad : {std::string("/dev/ttyUSB0\nCOM2 = sim"), std::string("a\rb"), std::string("a\x1b[5mb"),
                                 std::string("a\x7f" "b")}) {
    // A value holding LF, CR, ESC or DEL makes the whole rewrite return nullopt, so no partly
    // written text comes back.
    EXPECT_EQ(WithPortSettings("COM1 = sim\n", {{"COM1", bad}}), std::nullopt);
  }
}

// A folder of the test's own, taken away afterwards.
class SettingsFolder {
 public:
  // The folder name joins the steady clock's count with a counter, so two folders made within one
  // clock tick still get different names.
  SettingsFolder() {
    // The counter is static and atomic, so it is shared by every instance in the process.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("valomer-settings-test-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~SettingsFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted so that only one object ever removes the folder.
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Parent folders are made first, so the settings path may lie in a subfolder that does not exist
// yet.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode writes CRLF and byte order mark bytes exactly as given, and trunc drops any old
  // content. The temporary stream closes at the end of the statement, so the file is complete
  // before the next open reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A router over a recording platform, whose environment puts every folder the platform might
// keep its settings in (XDG_CONFIG_HOME, HOME, APPDATA) into the test's own folder.
class RouterWithSettingsTest : public ::testing::Test {
 protected:
  RouterWithSettingsTest() {
    // Only these three variables exist. Any other reads as unset until a case adds it.
    environment_ = {{"XDG_CONFIG_HOME", folder_.Path()}, {"HOME", folder_.Path()}, {"APPDATA", folder_.Path()}};
  }
  // An unset variable gives nullopt, while one set to "" gives "". The router treats these two
  // differently (see the empty-variable case).
  std::optional<std::string> Variable(const std::string& variable) const {
    const auto found = environment_.find(variable);
    if (found == environment_.end()) return std::nullopt;
    return found->second;
  }
  // The router is built on the first call, so a test can change environment_ or reset router_
  // beforehand. platform_ points into the RecordingPort the router owns, so it may be used only
  // between Router() and the next router_.reset().
  PortRouter& Router() {
    if (!router_) {
      auto platform = std::make_unique<RecordingPort>();
      platform_ = platform.get();
      // The lambda captures this, so the router sees variables that a case adds to environment_
      // after construction.
      router_ = std::make_unique<PortRouter>(std::move(platform),
                                             [this](const std::string& variable) { return Variable(variable); });
    }
    return *router_;
  }
  // This uses the same lookup as the router, so both agree on where the file lies.
  std::string SettingsPath() const {
    return valomer::link::PortSettingsPath([this](const std::string& variable) { return Variable(variable); });
  }

  SettingsFolder folder_;
  std::map<std::string, std::string> environment_;
  RecordingPort* platform_ = nullptr;
  std::unique_ptr<PortRouter> router_;
};

TEST_F(RouterWithSettingsTest, TheFileCountsWhereNoVariableIsSet) {
  ASSERT_FALSE(SettingsPath().empty());
  // rfind with position 0 tests for a prefix, which checks that the settings path lies inside the
  // test's folder before any case writes to it.
  ASSERT_EQ(SettingsPath().rfind(folder_.Path(), 0), 0u) << SettingsPath();
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::map<std::string, std::string> variables;
    std::string name;
    enum { Simulated, Platform, Nowhere } route;
    std::string device;  // Platform: the path asked for; Nowhere: the line on stderr
  };
  const std::string path = SettingsPath();
  const std::vector<Case> cases = {
      {"a device from the file", "COM1 = /dev/serial/by-id/usb-adapter\n", {}, "COM1", Case::Platform,
       "/dev/serial/by-id/usb-adapter"},
      {"the simulated module from the file", "COM2 = sim:wave=dc,offset=40\n", {}, "COM2", Case::Simulated, ""},
      {"the variable wins over the file", "COM1 = /dev/ttyUSB0\n", {{"VALOMER_COM1", "/dev/pretend"}}, "COM1",
       Case::Platform, "/dev/pretend"},
      {"an empty variable wins too", "COM2 = sim\n", {{"VALOMER_COM2", ""}}, "COM2", Case::Nowhere,
       "valomer: COM2: no port (VALOMER_COM2 is empty)\n"},
      {"an empty value in the file: no port", "COM2 =\n", {}, "COM2", Case::Nowhere,
       "valomer: COM2: no port (COM2 is empty in " + valomer::link::Printable(path) + ")\n"},
      {"a port the file leaves out: the platform's", "COM2 = sim\n", {}, "COM1", Case::Platform,
       valomer::link::DefaultDevicePath("COM1")},
      {"no file: the platform's", std::nullopt, {}, "COM2", Case::Platform, valomer::link::DefaultDevicePath("COM2")},
      {"other names never from the file", "COM3 = sim\n", {}, "COM3", Case::Nowhere,
       "valomer: COM3: no such port\n"},
      {"a CR before the line's end, as Windows ends lines", "COM1 = /dev/serial/by-id/usb-adapter\r\n", {}, "COM1",
       Case::Platform, "/dev/serial/by-id/usb-adapter"},
      {"Notepad's byte order mark before the first line", "\xEF\xBB\xBF" "COM1 =\r\nCOM2 = sim\r\n", {}, "COM1",
       Case::Nowhere, "valomer: COM1: no port (COM1 is empty in " + valomer::link::Printable(path) + ")\n"},
  };
  // Each case starts with a new router and no file, so neither the previous case's platform calls
  // nor its file carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    router_.reset();
    std::filesystem::remove(path);
    if (c.file) WriteFile(path, *c.file);
    // Case variables exist only around the open and are erased right after it. The next case sees
    // only the three folder variables.
    for (const auto& [variable, value] : c.variables) environment_[variable] = value;
    ::testing::internal::CaptureStderr();
    // stderr is captured around the open because Nowhere cases compare the exact line it prints.
    const Handle handle = Router().Open(c.name);
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const auto& [variable, value] : c.variables) environment_.erase(variable);
    // The number of Open calls on the recording platform shows whether routing reached the
    // platform at all.
    const std::size_t platformOpens = platform_->Count(RecordingPort::Kind::Open);
    switch (c.route) {
      case Case::Simulated:
        // Simulated handles start at kFirstHandle, so such a handle, with no platform open, shows
        // the simulated module took the port.
        EXPECT_GE(handle, SimulatedPorts::kFirstHandle);
        EXPECT_EQ(platformOpens, 0u);
        break;
      case Case::Platform:
        ASSERT_EQ(platformOpens, 1u);
        // The router is new, so the first recorded call is this case's single open. Its name is
        // the device path the route chose.
        EXPECT_EQ(platform_->calls[0].name, c.device);
        break;
      case Case::Nowhere:
        EXPECT_EQ(handle, kInvalidHandle);
        EXPECT_EQ(platformOpens, 0u);
        EXPECT_EQ(said, c.device);
        break;
    }
  }
}

// The file is read at each open, so that a port chosen in the window counts at once.
TEST_F(RouterWithSettingsTest, TheFileIsReadAtEachOpen) {
  // Two opens on the same router with a rewrite between them must reach two different devices.
  // Each handle is closed before the next open.
  WriteFile(SettingsPath(), "COM1 = /dev/first\n");
  Router().Close(Router().Open("COM1"));
  WriteFile(SettingsPath(), "COM1 = /dev/second\n");
  Router().Close(Router().Open("COM1"));
  std::vector<std::string> opened;
  // Only Open calls are collected. Calls of any other kind are skipped.
  for (const RecordingPort::Call& call : platform_->calls) {
    if (call.kind == RecordingPort::Kind::Open) opened.push_back(call.name);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"/dev/first", "/dev/second"}));
}

// A file that is there but cannot be read whole stops the port's opening with one line naming
// the file and why; neither the file's ports nor the platform's defaults are opened (here the
// user turned COM1 off). The odd files of Linux alone are in port_settings_linux_test.cpp.
TEST_F(RouterWithSettingsTest, AFileThatCannotBeReadWholeOpensNoPort) {
  const std::string path = SettingsPath();
  // If read, this would give COM1 no port and COM2 the simulated module. The cases expect neither:
  // each port gets the "not available" line instead.
  const std::string settings = "COM1 =\nCOM2 = sim\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  // In the size case the file is the settings' 18 bytes plus 65536 '#', 65554 bytes in all, just
  // over the limit named in the reason.
  const std::vector<Case> cases = {
      {"a folder", [&] { std::filesystem::create_directories(path); }, "is a folder"},
      {"over the size limit", [&] { WriteFile(path, settings + std::string(64 * 1024, '#')); },
       "is larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all is used because the previous case may have left a folder at the path.
    std::filesystem::remove_all(path);
    c.make();
    for (const char* name : {"COM1", "COM2"}) {
      // A new router for each name keeps the Open count to this one open.
      router_.reset();
      ::testing::internal::CaptureStderr();
      const Handle handle = Router().Open(name);
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(handle, kInvalidHandle) << name;
      EXPECT_EQ(platform_->Count(RecordingPort::Kind::Open), 0u) << name;
      EXPECT_EQ(said, "valomer: " + std::string(name) + ": not available (settings file " +
                          valomer::link::Printable(path) + ": " + c.reason + ")\n");
    }
  }
}

// What is not a regular file is not read: a folder at the file's place, or a file too large to
// be one of these.
TEST_F(RouterWithSettingsTest, OnlyARegularFileOfAFewLinesIsRead) {
  const std::string path = SettingsPath();
  // A folder at the file's place, a file of 11 + 71680 bytes (over the 65536 limit) and a missing
  // path all give nullopt. Only the short regular file returns its text.
  std::filesystem::create_directories(path);
  EXPECT_EQ(valomer::link::ReadPortSettings(path), std::nullopt);
  std::filesystem::remove(path);
  WriteFile(path, "COM1 = sim\n" + std::string(70 * 1024, '#'));
  EXPECT_EQ(valomer::link::ReadPortSettings(path), std::nullopt);
  WriteFile(path, "COM1 = sim\n");
  EXPECT_EQ(valomer::link::ReadPortSettings(path), "COM1 = sim\n");
  // "none" is never created, so both the file and its folder are missing.
  EXPECT_EQ(valomer::link::ReadPortSettings(folder_.Path() + "/none/ports.conf"), std::nullopt);
}

}  // namespace
