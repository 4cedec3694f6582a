// The settings file on Linux: where it is looked for (the XDG base directory rule), that only a
// regular file is read, which devices the port dialog offers, and the router reading the file
// through the process's own environment. The router here opens on a recording platform, so no
// test can reach a device whatever the file holds; the candidates are looked for under a folder
// tree of the test's own.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failure_report.h"
#include "recording_port.h"
#include "scoped_env.h"
#include "system_ports.h"

namespace {

using valomer::link::PortSettingsPath;
using valomer::testing::RecordingPort;
using valomer::testing::ScopedEnv;

std::filesystem::path OwnFolder(const std::string& what) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("valomer-" + what + "-" + std::to_string(::getpid()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(path);
  return path;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(PortSettingsPathOnLinux, FollowsTheXdgBaseDirectoryRule) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/home/ana/cfg"}, {"HOME", "/home/ana"}},
       "/home/ana/cfg/valomer/ports.conf"},
      {"no XDG_CONFIG_HOME: ~/.config", {{"HOME", "/home/ana"}}, "/home/ana/.config/valomer/ports.conf"},
      {"an empty XDG_CONFIG_HOME counts as none", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ana"}},
       "/home/ana/.config/valomer/ports.conf"},
      {"a relative XDG_CONFIG_HOME is ignored", {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/ana"}},
       "/home/ana/.config/valomer/ports.conf"},
      {"neither: no file", {}, ""},
      {"a relative HOME: no file", {{"HOME", "ana"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PortSettingsPath([&](const std::string& variable) -> std::optional<std::string> {
                const auto found = c.environment.find(variable);
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
              }),
              c.path);
  }
}

// A pipe at the file's place is never opened (a read would wait for a writer for ever).
TEST(PortSettingsOnLinux, APipeAtTheFilesPlaceIsNotRead) {
  const auto folder = OwnFolder("settings-fifo");
  const auto pipe = folder / "ports.conf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(valomer::link::ReadPortSettings(pipe.string()), std::nullopt);
  std::filesystem::remove_all(folder);
}

// A router over a recording platform whose settings file lies in `configHome`: what opening
// COM1 and COM2 said on stderr, each line after the other; `opened` counts the platform's opens.
std::string OpenBothPorts(const std::filesystem::path& configHome, std::size_t& opened) {
  auto platform = std::make_unique<RecordingPort>();
  RecordingPort& recorded = *platform;
  valomer::link::PortRouter router(std::move(platform), [&](const std::string& variable) -> std::optional<std::string> {
    if (variable == "XDG_CONFIG_HOME") return configHome.string();
    return std::nullopt;
  });
  ::testing::internal::CaptureStderr();
  for (const char* name : {"COM1", "COM2"}) {
    EXPECT_EQ(router.Open(name), valomer::link::kInvalidHandle) << name;
  }
  opened = recorded.Count(RecordingPort::Kind::Open);
  return ::testing::internal::GetCapturedStderr();
}

std::string RefusedBoth(const std::filesystem::path& file, const std::string& reason) {
  const std::string named = "(settings file " + valomer::link::Printable(file.string()) + ": " + reason + ")\n";
  return "valomer: COM1: not available " + named + "valomer: COM2: not available " + named;
}

// What stands at the file's place but is no file to read whole stops both ports' opening, with
// the reason: the user's COM1 (turned off here) is not opened as the platform's /dev/ttyS0, nor
// COM2 as its simulated module. Nothing here is read, so none of them can hang the program.
TEST(PortSettingsOnLinux, WhatCannotBeReadWholeOpensNoPort) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& file)> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a pipe", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "is not a regular file (a device, a pipe or a socket)"},
      {"a link to /dev/zero", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); },
       "is not a regular file (a device, a pipe or a socket)"},
      {"a link loop",
       [](const auto& file) {
         std::filesystem::create_symlink("loop", file);
         std::filesystem::create_symlink("ports.conf", file.parent_path() / "loop");
       },
       std::strerror(ELOOP)},
      {"a link that leads nowhere",
       [](const auto& file) { std::filesystem::create_symlink("moved-away/ports.conf", file); },
       "is a link that leads to no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = OwnFolder("settings-odd");
    const auto file = folder / "valomer/ports.conf";
    std::filesystem::create_directories(file.parent_path());
    c.make(file);
    std::size_t opened = 0;
    EXPECT_EQ(OpenBothPorts(folder, opened), RefusedBoth(file, c.reason));
    EXPECT_EQ(opened, 0u);
    std::filesystem::remove_all(folder);
  }
}

// A file its user may not read (mode 000, or a folder on its way without search rights) is
// refused as well. Root reads both whatever the modes say, so the premise is checked first;
// tests/link/CMakeLists.txt runs this test as nobody too.
TEST(PortSettingsOnLinux, AFileTheUserMayNotReadOpensNoPort) {
  const auto folder = OwnFolder("settings-unreadable");
  const auto file = folder / "valomer/ports.conf";
  WriteFile(file, "COM1 =\nCOM2 = sim\n");
  struct Case {
    const char* what;
    std::filesystem::path locked;
  };
  for (const Case& c : {Case{"the file of mode 000", file}, Case{"its folder of mode 000", file.parent_path()}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(c.locked.c_str(), 0), 0);
    const bool readable = std::ifstream(file).is_open();
    std::size_t opened = 0;
    const std::string said = readable ? std::string() : OpenBothPorts(folder, opened);
    ::chmod(c.locked.c_str(), c.locked == file ? 0600 : 0700);
    if (readable) GTEST_SKIP() << "this user (root?) reads a file of mode 000: nothing to refuse";
    EXPECT_EQ(said, RefusedBoth(file, std::strerror(EACCES)));
    EXPECT_EQ(opened, 0u);
  }
  std::filesystem::remove_all(folder);
}

// The process's own environment: with VALOMER_COM1 taken away on purpose, COM1 comes from the
// file in the test's XDG_CONFIG_HOME. The platform is a recording one: should the file not be
// read, the open it records names the platform's default, and nothing is opened.
TEST(PortSettingsOnLinux, TheProcessEnvironmentFindsTheFile) {
  const auto folder = OwnFolder("settings-env");
  WriteFile(folder / "valomer/ports.conf", "COM1 = /nonexistent/valomer-test/from-settings\n");
  const ScopedEnv config("XDG_CONFIG_HOME", folder.string());
  const ScopedEnv com1("VALOMER_COM1", std::nullopt);
  auto platform = std::make_unique<RecordingPort>();
  RecordingPort& recorded = *platform;
  valomer::link::PortRouter router(std::move(platform), valomer::link::ProcessEnvironment);
  router.Close(router.Open("COM1"));
  ASSERT_EQ(recorded.Count(RecordingPort::Kind::Open), 1u);
  EXPECT_EQ(recorded.calls[0].name, "/nonexistent/valomer-test/from-settings");
  std::filesystem::remove_all(folder);
}

// The candidates under a made-up root: the adapters' stable names first, then the numbered
// devices in the order of their numbers, and only the ttyS names behind which the kernel found
// a UART. Everything here is a plain file or a link to one.
TEST(PortCandidatesOnLinux, StableNamesFirstThenNumberedDevices) {
  const auto root = OwnFolder("candidates");
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttySx",
                           "tty5", "ttyUSB", "console", "null"}) {
    WriteFile(root / "dev" / name, "");
  }
  std::filesystem::create_directories(root / "dev/serial/by-id");
  std::filesystem::create_symlink("../../ttyUSB2", root / "dev/serial/by-id/usb-Prolific_PL2303-if00-port0");
  std::filesystem::create_symlink("../../ttyUSB10", root / "dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
  WriteFile(root / "sys/class/tty/ttyS0/type", "4\n");   // a 16550A
  WriteFile(root / "sys/class/tty/ttyS1/type", "0\n");   // no UART behind it
  WriteFile(root / "sys/class/tty/ttyS10/type", "4\n");
  // ttyS2 has no type to read: offered all the same.
  std::vector<std::string> devices;
  for (const valomer::link::PortCandidate& candidate : valomer::link::PortCandidates(root.string())) {
    EXPECT_EQ(candidate.label, candidate.device) << "Linux has no other name for a device";
    devices.push_back(candidate.device);
  }
  EXPECT_EQ(devices,
            (std::vector<std::string>{"/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0",
                                      "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0", "/dev/ttyUSB2",
                                      "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10"}));
  EXPECT_TRUE(valomer::link::PortCandidates((root / "nothing-here").string()).empty());
  std::filesystem::remove_all(root);
}

}  // namespace

namespace {

// A new settings file points a Linux user at the manual page, and names no Windows thing.
TEST(PortSettingsOnLinux, ANewFilesCommentPointsAtTheManualPage) {
  const std::string comment(valomer::link::NewSettingsComment());
  EXPECT_NE(comment.find("valomer(1)"), std::string::npos) << comment;
  EXPECT_EQ(comment.find("Device Manager"), std::string::npos) << comment;
}

}  // namespace
