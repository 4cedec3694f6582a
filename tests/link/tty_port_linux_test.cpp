// The Linux tty backend against real files and pseudo-terminals (never a serial device).
// A pseudo-terminal has no modem lines; where a test needs a port, the ioctl spy plays them.

#include "tty_port_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ioctl_spy.h"
#include "module1.h"
#include "scoped_env.h"
#include "system_ports.h"

namespace {

using valomer::link::Escape;
using valomer::link::Handle;
using valomer::link::kInvalidHandle;
using valomer::link::LinuxTtyPorts;
using valomer::testing::IoctlSpy;

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A pseudo-terminal pair; the slave's path is what the backend opens.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      char name[128] = {};
      if (ptsname_r(master_, name, sizeof name) == 0) path_ = name;
    }
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& Path() const { return path_; }

 private:
  int master_;
  std::string path_;
};

// The fixture's pseudo-terminal stands for a serial port: the spy plays its modem lines.
class LinuxTtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.Path().empty()) << "no pseudo-terminal";
    IoctlSpy::Instance().Reset();
    ASSERT_TRUE(IoctlSpy::Instance().PlayLinesOf(pty_.Path().c_str()));
  }
  void TearDown() override { IoctlSpy::Instance().Reset(); }

  // Opens the port and sets its played modem lines.
  Handle OpenWithLines(int lines = 0) {
    const Handle handle = ports_.Open(pty_.Path());
    if (handle > 0) IoctlSpy::Instance().fakeLines[handle] = lines;
    IoctlSpy::Instance().calls.clear();
    return handle;
  }

  std::filesystem::path TempDir() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("valomer-tty-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }

  PseudoTerminal pty_;
  LinuxTtyPorts ports_;
};

// Every refusal is one line on stderr that names the path, printable whatever bytes it holds.
TEST_F(LinuxTtyTest, WhatIsNoSerialPortFailsToOpenWithOneLineAndNoLeak) {
  const auto dir = TempDir();
  const auto file = dir / "regular";
  std::ofstream(file) << "not a port\n";
  PseudoTerminal bare;  // no lines played: a pseudo-terminal as the kernel gives it
  ASSERT_FALSE(bare.Path().empty());
  struct Case {
    const char* what;
    std::string path;
    std::string says;
    std::string shown;  // the path as the line shows it; empty: unchanged
  };
  const std::vector<Case> cases = {
      {"missing file", (dir / "missing").string(), "No such file", ""},
      {"directory", dir.string(), "directory", ""},
      {"regular file", file.string(), "not a serial port", ""},
      {"/dev/null", "/dev/null", "not a serial port", ""},
      {"empty path", "", "No such file", ""},
      {"a terminal without modem lines", bare.Path(), "has no modem control lines", ""},
      {"control bytes in the path", (dir / "COM2\n\x1b[31mred\r").string(), "No such file",
       (dir / "COM2\\n\\x1b[31mred\\r").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = OpenDescriptorCount();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ports_.Open(c.path), kInvalidHandle);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(OpenDescriptorCount(), before);
    const std::string shown = c.shown.empty() ? c.path : c.shown;
    EXPECT_EQ(said.rfind("valomer: " + shown + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  }
  std::filesystem::remove_all(dir);
}

// The open asks the driver for the inputs and for the outputs before it takes the port, and
// the asking changes no line: the driver raised DTR and RTS on open, and they stay raised.
TEST_F(LinuxTtyTest, OpenAsksForBothKindsOfLineWithoutChangingOne) {
  auto& spy = IoctlSpy::Instance();
  ASSERT_TRUE(spy.PlayLinesOf(pty_.Path().c_str(), TIOCM_DTR | TIOCM_RTS));
  const Handle handle = ports_.Open(pty_.Path());
  ASSERT_GT(handle, 0);
  std::vector<unsigned long> requests;
  for (const auto& call : spy.calls) {
    EXPECT_EQ(call.fd, handle);
    EXPECT_EQ(call.bits, 0);
    requests.push_back(call.request);
  }
  const std::vector<unsigned long> expected = {TIOCMGET, TIOCMBIS, TIOCEXCL};
  EXPECT_EQ(requests, expected);
  EXPECT_EQ(spy.fakeLines[handle], TIOCM_DTR | TIOCM_RTS);
  ports_.Close(handle);
}

// Whatever makes the open fail after the device opened, the terminal is left as it was found:
// not exclusive, not locked, its settings untouched, no descriptor kept; and one line says why.
TEST_F(LinuxTtyTest, ARefusedTerminalIsLeftAsItWasFound) {
  struct Case {
    const char* what;
    unsigned long request;
    int error;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no input lines", TIOCMGET, ENOTTY, "has no modem control lines"},
      {"no output lines", TIOCMBIS, ENOTTY, "has no modem control lines"},
      {"no lines, as some drivers say it", TIOCMGET, EINVAL, "has no modem control lines"},
      {"lines that cannot be read now", TIOCMGET, EIO, std::strerror(EIO)},
      {"no exclusive mode", TIOCEXCL, EPERM,
       std::string(std::strerror(EPERM)) + " (add the user to the dialout group)"},
  };
  // Another program keeps the terminal open and looks at it.
  const int observer = ::open(pty_.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(observer, &found), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& spy = IoctlSpy::Instance();
    spy.failures = {{c.request, c.error}};
    const int before = OpenDescriptorCount();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ports_.Open(pty_.Path()), kInvalidHandle);
    const std::string said = ::testing::internal::GetCapturedStderr();
    spy.failures.clear();

    EXPECT_EQ(said, "valomer: " + pty_.Path() + ": " + c.says + "\n");
    EXPECT_EQ(OpenDescriptorCount(), before);
    int exclusive = -1;
    ASSERT_EQ(::ioctl(observer, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    termios now{};
    ASSERT_EQ(::tcgetattr(observer, &now), 0);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(::flock(observer, LOCK_EX | LOCK_NB), 0) << "the lock is free";
    ::flock(observer, LOCK_UN);
  }
  ::close(observer);
}

// A terminal that another program keeps open, with hardware flow control on and carrier
// watched: while Valomer holds it, it is exclusive, CLOCAL set and flow control off; once given
// back, by Close or by the end of the services, it is exactly as it was.
TEST_F(LinuxTtyTest, ThePortIsGivenBackAsItWasFound) {
  const int observer = ::open(pty_.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(observer, &found), 0);
  found.c_cflag |= CRTSCTS;
  found.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  ASSERT_EQ(::tcsetattr(observer, TCSANOW, &found), 0);
  ASSERT_EQ(::tcgetattr(observer, &found), 0);

  auto exclusive = [observer] {
    int value = -1;
    EXPECT_EQ(::ioctl(observer, TIOCGEXCL, &value), 0);
    return value;
  };
  auto cflag = [observer] {
    termios now{};
    EXPECT_EQ(::tcgetattr(observer, &now), 0);
    return now.c_cflag;
  };
  struct Way {
    const char* what;
    bool byClose;
  };
  for (const Way way : {Way{"Close", true}, Way{"the end of the services", false}}) {
    SCOPED_TRACE(way.what);
    auto ports = std::make_unique<LinuxTtyPorts>();
    const Handle handle = ports->Open(pty_.Path());
    ASSERT_GT(handle, 0);
    EXPECT_EQ(exclusive(), 1);
    EXPECT_NE(cflag() & CLOCAL, 0u);
    EXPECT_EQ(cflag() & CRTSCTS, 0u);

    if (way.byClose) ports->Close(handle);
    ports.reset();

    EXPECT_EQ(exclusive(), 0);
    termios now{};
    ASSERT_EQ(::tcgetattr(observer, &now), 0);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(::flock(observer, LOCK_EX | LOCK_NB), 0) << "the lock is free";
    ::flock(observer, LOCK_UN);
  }
  ::close(observer);
}

TEST_F(LinuxTtyTest, OpenTakesThePortWithoutFlowControlAndKeepsItFromChildren) {
  const Handle handle = ports_.Open(pty_.Path());
  ASSERT_GT(handle, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(handle, &settings), 0);
  EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  ports_.Close(handle);
}

TEST_F(LinuxTtyTest, APortAlreadyHeldDoesNotOpenAgain) {
  const Handle held = ports_.Open(pty_.Path());
  ASSERT_GT(held, 0);
  LinuxTtyPorts otherProgram;
  for (LinuxTtyPorts* opener : {&ports_, &otherProgram}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(opener->Open(pty_.Path()), kInvalidHandle);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("held by another program"), std::string::npos) << said;
  }
  ports_.Close(held);
  const Handle again = otherProgram.Open(pty_.Path());
  EXPECT_GT(again, 0) << "free once closed";
}

TEST_F(LinuxTtyTest, TheHandleIsNeverAStandardStream) {
  const int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);  // the lowest free number is now 0
  const Handle handle = ports_.Open(pty_.Path());
  const bool zeroStillFree = ::fcntl(0, F_GETFD) == -1;
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  EXPECT_GE(handle, 3);
  EXPECT_TRUE(zeroStillFree) << "the low descriptor must not stay open";
  ports_.Close(handle);
}

struct EscapeCase {
  Escape code;
  unsigned long request;
  int bits;
};

TEST_F(LinuxTtyTest, EachOutputIsOneIoctlOnTheRightLine) {
  const std::vector<EscapeCase> cases = {
      {Escape::SetDtr, TIOCMBIS, TIOCM_DTR},  {Escape::ClrDtr, TIOCMBIC, TIOCM_DTR},
      {Escape::SetRts, TIOCMBIS, TIOCM_RTS},  {Escape::ClrRts, TIOCMBIC, TIOCM_RTS},
      {Escape::SetBreak, TIOCSBRK, 0},        {Escape::ClrBreak, TIOCCBRK, 0},
  };
  const Handle handle = OpenWithLines();
  ASSERT_GT(handle, 0);
  auto& spy = IoctlSpy::Instance();
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    spy.calls.clear();
    ports_.EscapeFunction(handle, c.code);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].fd, handle);
    EXPECT_EQ(spy.calls[0].request, c.request);
    EXPECT_EQ(spy.calls[0].bits, c.bits);
  }
  // The lines end as the last calls left them: both cleared.
  EXPECT_EQ(spy.fakeLines[handle] & (TIOCM_DTR | TIOCM_RTS), 0);
  ports_.EscapeFunction(handle, Escape::SetRts);
  EXPECT_EQ(spy.fakeLines[handle], TIOCM_RTS);
  ports_.Close(handle);
}

TEST_F(LinuxTtyTest, StatusIsOneIoctlMappedToTheFourInputBits) {
  const std::vector<std::pair<int, std::uint32_t>> cases = {
      {0, 0x00},
      {TIOCM_CTS, 0x10},
      {TIOCM_DSR, 0x20},
      {TIOCM_RI, 0x40},
      {TIOCM_CD, 0x80},
      {TIOCM_CTS | TIOCM_CD, 0x90},
      {TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD, 0xF0},
      {TIOCM_DTR | TIOCM_RTS | TIOCM_LE | TIOCM_ST | TIOCM_SR, 0x00},  // outputs and others
  };
  const Handle handle = OpenWithLines();
  ASSERT_GT(handle, 0);
  auto& spy = IoctlSpy::Instance();
  for (const auto& [lines, expected] : cases) {
    SCOPED_TRACE(::testing::Message() << "lines 0x" << std::hex << lines);
    spy.fakeLines[handle] = lines;
    spy.calls.clear();
    std::uint32_t status = 0xFFFFFFFF;
    ports_.GetModemStatus(handle, status);
    EXPECT_EQ(status, expected);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].request, static_cast<unsigned long>(TIOCMGET));
  }
  ports_.Close(handle);
}

// After Close the kernel hands the same number to the next file opened. The backend must not
// mistake that file for its port.
TEST_F(LinuxTtyTest, AClosedHandleNeverReachesTheFileThatReusesItsNumber) {
  const Handle handle = OpenWithLines(TIOCM_DSR);
  ASSERT_GT(handle, 0);
  ports_.Close(handle);

  PseudoTerminal unrelatedPty;
  const int unrelated = ::open(unrelatedPty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(unrelated, 0);
  if (unrelated != handle) {
    ASSERT_EQ(::dup2(unrelated, handle), handle);
    ::close(unrelated);
  }
  auto& spy = IoctlSpy::Instance();
  spy.calls.clear();
  ports_.EscapeFunction(handle, Escape::SetDtr);
  ports_.EscapeFunction(handle, Escape::SetBreak);
  std::uint32_t status = 0;
  ports_.GetModemStatus(handle, status);
  ports_.Close(handle);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_EQ(status, 0u);
  EXPECT_NE(::fcntl(handle, F_GETFD), -1) << "the other file must stay open";
  ::close(handle);
}

TEST_F(LinuxTtyTest, HandlesItNeverOpenedAreNoPort) {
  auto& spy = IoctlSpy::Instance();
  for (const Handle handle : {Handle{0}, Handle{1}, Handle{2}, kInvalidHandle, Handle{1000}}) {
    SCOPED_TRACE(handle);
    spy.calls.clear();
    ports_.EscapeFunction(handle, Escape::SetDtr);
    std::uint32_t status = 0x77;
    ports_.GetModemStatus(handle, status);
    EXPECT_EQ(status, 0x77u);
    EXPECT_TRUE(spy.calls.empty());
  }
  ports_.Close(1);  // no port: stdout stays open
  EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

TEST_F(LinuxTtyTest, ClosingTheServicesClosesWhatTheyHeld) {
  const int before = OpenDescriptorCount();
  {
    LinuxTtyPorts ports;
    ASSERT_GT(ports.Open(pty_.Path()), 0);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// Without a port variable, COM1 and COM2 are the PC's first two serial ports.
TEST(DefaultDevicePath, NamesThePcSerialPorts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"COM3", ""},
      {"COM", ""},            {"com1", ""},           {"", ""},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(valomer::link::DefaultDevicePath(name), path);
  }
}


// The whole road on Linux: a port variable naming a terminal, used through Module1. The
// fixture's terminal has (played) modem lines and works; a bare pseudo-terminal is refused,
// which the window shows as "COM2 not available".
TEST_F(LinuxTtyTest, Module1ThroughThePortVariable) {
  valomer::testing::ScopedEnv device("VALOMER_COM2", pty_.Path());
  const Module1::ScopedPortServices system = Module1::UsePortServices(valomer::link::SystemPorts());
  ASSERT_TRUE(IoctlSpy::Instance().PlayLinesOf(pty_.Path().c_str(), TIOCM_DSR));
  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  Module1::SetDtr(1);
  EXPECT_EQ(IoctlSpy::Instance().fakeLines[Module1::PortHandle], TIOCM_DSR | TIOCM_DTR);
  EXPECT_EQ(Module1::ReadDsr(), 1);
  EXPECT_EQ(Module1::ReadInputs(), 2);
  Module1::ClosePort();

  PseudoTerminal bare;
  valomer::testing::ScopedEnv bareDevice("VALOMER_COM2", bare.Path());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Module1::OpenPort("COM2"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "valomer: " + bare.Path() + ": has no modem control lines\n");
  EXPECT_EQ(Module1::PortHandle, kInvalidHandle);
}

}  // namespace
