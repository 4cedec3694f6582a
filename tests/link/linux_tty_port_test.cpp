// The Linux tty backend against real files and pseudo-terminals (never a serial device).
// Modem lines that a pseudo-terminal does not have are played by the ioctl spy.

#include "linux_tty_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The iterator's own descriptor is counted in every call alike, so only the difference between two
// counts carries meaning.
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
  // Without O_NOCTTY, the pseudo-terminal could become this process's controlling terminal. If any
  // step fails, path_ stays empty, which SetUp asserts on. master_ stays open for the object's
  // life, so the slave can still be opened.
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

class LinuxTtyTest : public ::testing::Test {
 protected:
  // Only calls and fakeLines are cleared; this fixture plays lines by handle number and never
  // registers terminals or failures.
  void SetUp() override {
    ASSERT_FALSE(pty_.Path().empty()) << "no pseudo-terminal";
    IoctlSpy::Instance().calls.clear();
    IoctlSpy::Instance().fakeLines.clear();
  }
  // Cleared so that a later test whose descriptor gets the same number is not played with this
  // test's lines.
  void TearDown() override { IoctlSpy::Instance().fakeLines.clear(); }

  // Opens the pseudo-terminal and lets the spy play its modem lines.
  Handle OpenWithLines(int lines = 0) {
    const Handle handle = ports_.Open(pty_.Path());
    // A failed open registers nothing. The calls are cleared afterwards, so the open's own ioctls
    // never count in a test's assertions.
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

TEST_F(LinuxTtyTest, WhatIsNoSerialPortFailsToOpenWithOneLineAndNoLeak) {
  const auto dir = TempDir();
  const auto file = dir / "regular";
  std::ofstream(file) << "not a port\n";
  struct Case {
    const char* what;
    std::string path;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"missing file", (dir / "missing").string(), "No such file"},
      {"directory", dir.string(), "directory"},
      {"regular file", file.string(), "not a serial port"},
      {"/dev/null", "/dev/null", "not a serial port"},
      {"empty path", "", "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = OpenDescriptorCount();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ports_.Open(c.path), kInvalidHandle);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // An equal count shows that a failed open closed whatever it had opened.
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_NE(said.find(c.path), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // The only newline must be the last character: one line, ended.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  }
  std::filesystem::remove_all(dir);
}

// A pseudo-terminal is a tty, so it opens; it has no modem lines, so every line call fails in
// the kernel, which is ignored: outputs do nothing, and a read leaves the word as it was.
TEST_F(LinuxTtyTest, APseudoTerminalOpensButHasNoLines) {
  const Handle handle = ports_.Open(pty_.Path());
  // A pseudo-terminal has no real modem lines, so the kernel refuses these requests. The status
  // preset to 0 shows the failed read left it untouched.
  ASSERT_GE(handle, 3);
  for (const Escape code : {Escape::SetDtr, Escape::ClrDtr, Escape::SetRts, Escape::ClrRts,
                            Escape::SetBreak, Escape::ClrBreak}) {
    ports_.EscapeFunction(handle, code);
  }
  std::uint32_t status = 0;
  ports_.GetModemStatus(handle, status);
  EXPECT_EQ(status, 0u);
  ports_.Close(handle);
}

TEST_F(LinuxTtyTest, OpenTakesThePortWithoutFlowControlAndKeepsItFromChildren) {
  const Handle handle = ports_.Open(pty_.Path());
  ASSERT_GT(handle, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(handle, &settings), 0);
  // CLOCAL set and CRTSCTS clear mean the port neither waits on carrier nor flows by RTS/CTS.
  // FD_CLOEXEC keeps it from child processes.
  EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  ports_.Close(handle);
}

TEST_F(LinuxTtyTest, APortAlreadyHeldDoesNotOpenAgain) {
  const Handle held = ports_.Open(pty_.Path());
  ASSERT_GT(held, 0);
  // A second LinuxTtyPorts stands for another program. Both the holder itself and the other are
  // refused until the holder closes.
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
  // Break requests carry no bit set, so the spy records 0 for them.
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
  // All earlier clears left the lines at 0, so one SetRts must give exactly TIOCM_RTS.
  EXPECT_EQ(spy.fakeLines[handle], TIOCM_RTS);
  ports_.Close(handle);
}

TEST_F(LinuxTtyTest, StatusIsOneIoctlMappedToTheFourInputBits) {
  // CTS maps to 0x10, DSR to 0x20, RI to 0x40 and CD to 0x80, so CTS|CD gives 0x90. Outputs and
  // other lines give nothing.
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
    // Preset to all ones, so only a status written whole matches expected; bits merely or'd in
    // would leave the rest set.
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
  // The spy keeps this descriptor's lines after Close. A status read that wrongly reached the
  // reused number would return 0x20, not 0.
  const Handle handle = OpenWithLines(TIOCM_DSR);
  ASSERT_GT(handle, 0);
  ports_.Close(handle);

  PseudoTerminal unrelatedPty;
  const int unrelated = ::open(unrelatedPty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(unrelated, 0);
  if (unrelated != handle) {
    // Forces the unrelated file onto the old number if the kernel handed out another one.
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
  // The backend's Close on a handle it already closed must not close the file that now holds that
  // number.
  EXPECT_NE(::fcntl(handle, F_GETFD), -1) << "the other file must stay open";
  ::close(handle);
}

TEST_F(LinuxTtyTest, HandlesItNeverOpenedAreNoPort) {
  auto& spy = IoctlSpy::Instance();
  // The standard streams, the invalid handle and a number never opened. Status preset to 0x77
  // shows no read wrote to it, and no ioctl may be made on any of them.
  for (const Handle handle : {Handle{0}, Handle{1}, Handle{2}, kInvalidHandle, Handle{1000}}) {
    SCOPED_TRACE(handle);
    spy.calls.clear();
    ports_.EscapeFunction(handle, Escape::SetDtr);
    std::uint32_t status = 0x77;
    ports_.GetModemStatus(handle, status);
    EXPECT_EQ(status, 0x77u);
    EXPECT_TRUE(spy.calls.empty());
  }
  // Closing a handle the backend never opened must not close stdout.
  ports_.Close(1);  // no port: stdout stays open
  EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

TEST_F(LinuxTtyTest, ClosingTheServicesClosesWhatTheyHeld) {
  const int before = OpenDescriptorCount();
  {
    // The held descriptor must be released when the services object is destroyed, without any
    // Close call.
    LinuxTtyPorts ports;
    ASSERT_GT(ports.Open(pty_.Path()), 0);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// Without a port variable, COM1 and COM2 are the PC's first two serial ports.
TEST(DefaultDevicePath, NamesThePcSerialPorts) {
  // Only the exact uppercase names COM1 and COM2 map to a device; every other name gives an empty
  // path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"COM3", ""},
      {"COM", ""},            {"com1", ""},           {"", ""},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(valomer::link::DefaultDevicePath(name), path);
  }
}


// The whole road on Linux: a port variable naming a pseudo-terminal, used through Module1.
TEST_F(LinuxTtyTest, Module1OnAPseudoTerminalReadsZero) {
  // VALOMER_COM2 names the pseudo-terminal only for this scope, so COM2 opens it through the
  // system ports.
  valomer::testing::ScopedEnv device("VALOMER_COM2", pty_.Path());
  auto& previous = Module1::UsePortServices(valomer::link::SystemPorts());
  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  Module1::SetTxd(1);
  Module1::SetDtr(1);
  Module1::SetRts(1);
  // The pseudo-terminal has no input lines and the kernel refuses the status request, so every
  // read gives 0.
  EXPECT_EQ(Module1::ReadInputs(), 0);
  EXPECT_EQ(Module1::ReadDsr(), 0);
  Module1::SetTxd(0);
  Module1::ClosePort();
  // Puts back the services in place before and sets PortHandle to 0, so no later test starts with
  // this closed handle.
  Module1::UsePortServices(previous);
  Module1::PortHandle = 0;
}

}  // namespace
