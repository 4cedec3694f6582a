// The Windows port services: the exact Win32 calls behind each service (seen through import
// hooks), and the real system's answers when Module1 opens a port that is missing or held.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "com_port_windows.h"
#include "import_hook.h"
#include "module1.h"
#include "scoped_env.h"
#include "simulated_port.h"
#include "system_ports.h"
#include "wide_text.h"

namespace {

using valomer::link::Escape;
using valomer::link::Handle;
using valomer::link::kInvalidHandle;
using valomer::link::WindowsComPorts;
using valomer::testing::ScopedEnv;
using valomer::windows_testing::ImportHook;

// ---- What the hooked Win32 calls saw ----------------------------------------------------

struct CreateFileCall {
  std::string name;
  DWORD access;
  DWORD share;
  LPSECURITY_ATTRIBUTES security;
  DWORD disposition;
  DWORD flags;
  HANDLE templateFile;
};

struct HandleCall {
  HANDLE handle;
  DWORD code;  // EscapeCommFunction only
};

struct Seen {
  std::vector<CreateFileCall> creates;
  std::vector<HandleCall> closes;
  std::vector<HandleCall> escapes;
  std::vector<HandleCall> statusReads;
  HANDLE createResult = nullptr;
  bool statusSucceeds = true;
  DWORD statusWord = 0;
};

Seen g_seen;

HANDLE WINAPI FakeCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  g_seen.creates.push_back(
      {valomer::base::Utf8FromWide(name), access, share, security, disposition, flags, templateFile});
  return g_seen.createResult;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  g_seen.closes.push_back({handle, 0});
  return TRUE;
}

BOOL WINAPI FakeEscapeCommFunction(HANDLE handle, DWORD code) {
  g_seen.escapes.push_back({handle, code});
  return TRUE;
}

BOOL WINAPI FakeGetCommModemStatus(HANDLE handle, LPDWORD status) {
  g_seen.statusReads.push_back({handle, 0});
  if (!g_seen.statusSucceeds) return FALSE;  // like a failed ioctl: the word is not touched
  *status = g_seen.statusWord;
  return TRUE;
}

HANDLE HandleValue(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

class WindowsComPortsCalls : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = Seen{}; }

  ImportHook createFile_{"CreateFileW", &FakeCreateFileW};
  ImportHook closeHandle_{"CloseHandle", &FakeCloseHandle};
  ImportHook escape_{"EscapeCommFunction", &FakeEscapeCommFunction};
  ImportHook modemStatus_{"GetCommModemStatus", &FakeGetCommModemStatus};
  WindowsComPorts ports_;
};

TEST_F(WindowsComPortsCalls, OpenAsksForExclusiveSynchronousReadWriteOnAnExistingPort) {
  g_seen.createResult = HandleValue(0x1234);
  ports_.Open("COM2");

  ASSERT_EQ(g_seen.creates.size(), 1u);
  const CreateFileCall& call = g_seen.creates[0];
  EXPECT_EQ(call.name, "\\\\.\\COM2");
  EXPECT_EQ(call.access, 0xC0000000u);  // GENERIC_READ | GENERIC_WRITE
  EXPECT_EQ(call.share, 0u);
  EXPECT_EQ(call.security, nullptr);
  EXPECT_EQ(call.disposition, static_cast<DWORD>(OPEN_EXISTING));
  EXPECT_EQ(call.flags, 0u);  // no FILE_FLAG_OVERLAPPED: every call completes before returning
  EXPECT_EQ(call.templateFile, nullptr);
}

// A handle goes in and out of Module1's 32-bit value: whatever CreateFileA returned comes back
// as the same HANDLE on every later call, the failure value included.
TEST_F(WindowsComPortsCalls, HandlesSurviveTheTripThroughThirtyTwoBits) {
  struct Case {
    std::intptr_t native;
    Handle kept;
  };
  const Case cases[] = {
      {0x4, 4},
      {0x1234, 0x1234},
      {0x7FFFFFFC, 0x7FFFFFFC},
      {-1, kInvalidHandle},  // INVALID_HANDLE_VALUE, all 64 bits set
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    g_seen = Seen{};
    g_seen.createResult = HandleValue(c.native);

    const Handle handle = ports_.Open("COM1");
    std::uint32_t status = 0;
    ports_.EscapeFunction(handle, Escape::SetBreak);
    ports_.GetModemStatus(handle, status);
    ports_.Close(handle);

    EXPECT_EQ(handle, c.kept);
    ASSERT_EQ(g_seen.escapes.size(), 1u);
    ASSERT_EQ(g_seen.statusReads.size(), 1u);
    ASSERT_EQ(g_seen.closes.size(), 1u);
    EXPECT_EQ(g_seen.escapes[0].handle, HandleValue(c.native));
    EXPECT_EQ(g_seen.statusReads[0].handle, HandleValue(c.native));
    EXPECT_EQ(g_seen.closes[0].handle, HandleValue(c.native));
  }
}

// The escape codes are written out as numbers where the lines are driven; they must be the
// ones the Windows headers give, and reach EscapeCommFunction unchanged.
TEST_F(WindowsComPortsCalls, EachLineChangeIsTheMatchingEscapeFunction) {
  struct Case {
    Escape code;
    DWORD win32;
  };
  const Case cases[] = {
      {Escape::SetRts, SETRTS},     {Escape::ClrRts, CLRRTS},
      {Escape::SetDtr, SETDTR},     {Escape::ClrDtr, CLRDTR},
      {Escape::SetBreak, SETBREAK}, {Escape::ClrBreak, CLRBREAK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win32);
    g_seen = Seen{};
    ports_.EscapeFunction(0x88, c.code);
    ASSERT_EQ(g_seen.escapes.size(), 1u);
    EXPECT_EQ(g_seen.escapes[0].code, c.win32);
  }
}

TEST_F(WindowsComPortsCalls, ModemStatusIsTheWordTheSystemFilledIn) {
  static_assert(valomer::link::kCtsOn == MS_CTS_ON && valomer::link::kDsrOn == MS_DSR_ON &&
                valomer::link::kRingOn == MS_RING_ON && valomer::link::kRlsdOn == MS_RLSD_ON);
  struct Case {
    bool succeeds;
    DWORD systemWord;
    std::uint32_t callerWord;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {true, MS_CTS_ON | MS_RLSD_ON, 0, MS_CTS_ON | MS_RLSD_ON},
      {true, 0, MS_DSR_ON, 0},
      {false, MS_DSR_ON, 0, 0},                  // a failed read reports every input off...
      {false, MS_DSR_ON, MS_RING_ON, MS_RING_ON},  // ...because it leaves the caller's word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.succeeds << " " << c.systemWord << " " << c.callerWord);
    g_seen.statusSucceeds = c.succeeds;
    g_seen.statusWord = c.systemWord;
    std::uint32_t status = c.callerWord;
    ports_.GetModemStatus(0x88, status);
    EXPECT_EQ(status, c.expected);
  }
}

// Windows finds COM10 and above only in the device namespace: every COM name is opened there,
// in any case; paths and names already in the namespace pass as they are. Names are UTF-8
// inside the program and reach the wide call as the same characters, whatever the code page.
TEST_F(WindowsComPortsCalls, OpenGivesComNamesTheDeviceNamespaceAndEveryNameItsCharacters) {
  struct Case {
    std::string name;
    std::string opened;
  };
  const Case cases[] = {
      {"COM1", "\\\\.\\COM1"},
      {"COM12", "\\\\.\\COM12"},
      {"COM256", "\\\\.\\COM256"},
      {"com3", "\\\\.\\com3"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},
      {"COM", "COM"},
      {"COMX", "COMX"},
      {"COM1:", "COM1:"},
      {"C:\\Merilnik\\COM5", "C:\\Merilnik\\COM5"},
      {"C:\\Merilnik\\vrata-\xC5\xBE\xD0\x98", "C:\\Merilnik\\vrata-\xC5\xBE\xD0\x98"},  // ž, И
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen = Seen{};
    ports_.Open(c.name);
    ASSERT_EQ(g_seen.creates.size(), 1u);
    EXPECT_EQ(g_seen.creates[0].name, c.opened);
    EXPECT_EQ(valomer::link::DeviceNamespaceName(c.name), c.opened);
  }
}

// ---- The real system ------------------------------------------------------------------

std::string TempDirectory() {
  char buffer[MAX_PATH + 1] = {};
  GetTempPathA(MAX_PATH, buffer);
  return buffer;
}

// Every output, then every read: on a port that did not open the reads all give 0.
void ExpectLinesDead() {
  for (const std::int16_t v : {std::int16_t{1}, std::int16_t{0}}) {
    Module1::SetTxd(v);
    Module1::SetRts(v);
    Module1::SetDtr(v);
    EXPECT_EQ(Module1::ReadCts(), 0);
    EXPECT_EQ(Module1::ReadDsr(), 0);
    EXPECT_EQ(Module1::ReadRi(), 0);
    EXPECT_EQ(Module1::ReadDcd(), 0);
    EXPECT_EQ(Module1::ReadInputs(), 0);
  }
}

// Both ways Module1 reaches the Windows ports: through the system's router, with VALOMER_COM1
// naming a device that is not there, and straight on the Windows services, where the calls
// after the failed open carry INVALID_HANDLE_VALUE to Win32 itself. The failed open says why
// on one line of stderr. Straight on the services
// the name is one that no machine has a port for (Module1 keeps four characters of it).
TEST(WindowsComPortsOnTheSystem, AMissingPortFailsToOpenAndItsLinesDoNothing) {
  ScopedEnv variable("VALOMER_COM1", TempDirectory() + "valomer-no-such-folder\\no-port-COM1");
  WindowsComPorts windowsPorts;
  struct Route {
    const char* what;
    valomer::link::PortServices* services;
    const char* port;
  };
  const Route routes[] = {
      {"system router", &valomer::link::SystemPorts(), "COM1"},
      {"Windows ports", &windowsPorts, "COM0"},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.what);
    const Module1::ScopedPortServices use = Module1::UsePortServices(*route.services);
    Module1::PortHandle = 0;

    // Before the first open the handle is 0, which Win32 refuses just the same.
    ExpectLinesDead();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Module1::OpenPort(route.port), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("valomer: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_EQ(Module1::PortHandle, kInvalidHandle);
    ExpectLinesDead();
    Module1::ClosePort();
  }
}

// A port held by another program: a file opened through the same services stands in for it,
// since CreateFileA applies the share mode to devices and files alike.
TEST(WindowsComPortsOnTheSystem, APortHeldElsewhereDoesNotOpenUntilItIsReleased) {
  const std::string path = TempDirectory() + "valomer-held-port.tmp";
  const HANDLE created = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);

  WindowsComPorts ports;
  const Handle first = ports.Open(path);
  ASSERT_GT(first, 0);
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(HandleValue(first), &flags));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ports.Open(path), kInvalidHandle);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("held by another program"), std::string::npos) << said;

  // No serial device behind it: the line calls fail, and a read leaves the word at 0.
  ports.EscapeFunction(first, Escape::SetDtr);
  std::uint32_t status = 0;
  ports.GetModemStatus(first, status);
  EXPECT_EQ(status, 0u);

  ports.Close(first);
  EXPECT_FALSE(GetHandleInformation(HandleValue(first), &flags));
  const Handle again = ports.Open(path);
  EXPECT_GT(again, 0);
  ports.Close(again);
  DeleteFileA(path.c_str());
}

// Without a port variable, COM1 and COM2 are the system's ports of those names, in the device
// namespace; no other name has a default.
TEST(WindowsComPortsOnTheSystem, TheDefaultPortsAreTheSystemsComPorts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "\\\\.\\COM1"}, {"COM2", "\\\\.\\COM2"}, {"COM3", ""},
      {"com1", ""},             {"COM", ""},              {"", ""},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(valomer::link::DefaultDevicePath(name), path);
  }
}

TEST(WindowsComPortsOnTheSystem, SimSendsThePortToTheSimulatedModule) {
  ScopedEnv variable("VALOMER_COM2", "sim");
  const Module1::ScopedPortServices use = Module1::UsePortServices(valomer::link::SystemPorts());

  ASSERT_NE(Module1::OpenPort("COM2"), 0);
  EXPECT_GE(Module1::PortHandle, valomer::link::SimulatedPorts::kFirstHandle);
  Module1::SetTxd(1);
  const valomer::link::SimulatedModule* module =
      valomer::link::SystemSimulatedPorts().Module("COM2");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->Powered());

  Module1::SetTxd(0);
  Module1::ClosePort();
  EXPECT_FALSE(module->Powered());
}

}  // namespace
