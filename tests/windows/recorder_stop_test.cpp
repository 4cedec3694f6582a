// valomer-record.exe in a console of its own, as a user runs it in a command prompt: Ctrl+C and
// Ctrl+Break in that console stop it the way SIGINT and SIGTERM stop it on Linux, with the
// matching exit status, after the lines were put at rest (the run's own code, tested in
// tests/app). The recorder runs on the simulated module and writes to a pipe of the test's.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace {

// The recorder's path from this program's folder (a single-configuration build tree).
std::string RecorderPath() {
  char self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string folder(self, length);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + VALOMER_RECORDER_FROM_TESTS;
}

BOOL WINAPI IgnoreEvent(DWORD) { return TRUE; }

class RecorderInItsConsole {
 public:
  // Starts the recorder on the simulated module for more records than a test waits for.
  RecorderInItsConsole() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&output_, &write, &inherit, 0)) return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::string command = "\"" + RecorderPath() + "\" --timebase 10 --count 100000";
    BOOL started = FALSE;
    {
      // COM2 on the simulated module for the recorder; COM1 stays on the test's no-device path.
      const valomer::testing::ScopedEnv com2("VALOMER_COM2", "sim:wave=dc,offset=77");
      started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process_);
    }
    CloseHandle(write);
    if (!started) process_ = {};
  }
  ~RecorderInItsConsole() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }

  RecorderInItsConsole(const RecorderInItsConsole&) = delete;
  RecorderInItsConsole& operator=(const RecorderInItsConsole&) = delete;

  bool Started() const { return process_.hProcess != nullptr; }

  // Reads the recorder's output up to its first record's second sample. A record is written
  // once taken, long after the recorder set up its control handler. False when it ended first.
  bool WaitForFirstRecord() {
    char buffer[4096];
    DWORD got = 0;
    while (received_.find("\n0.2,") == std::string::npos &&
           ReadFile(output_, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      received_.append(buffer, got);
    }
    return received_.find("\n0.2,") != std::string::npos;
  }

  // Sends `event` to the recorder's console, from inside it, as the keys would. This program
  // leaves its own console for the time, so that it and whatever shares that console get
  // nothing; it ignores the event itself while attached. Empty, or the call that failed.
  std::string SendToItsConsole(DWORD event) {
    FreeConsole();
    std::string failure;
    if (AttachConsole(process_.dwProcessId)) {
      SetConsoleCtrlHandler(IgnoreEvent, TRUE);
      // To every process of the console: the recorder, and this one while attached.
      if (!GenerateConsoleCtrlEvent(event, 0)) {
        failure = "GenerateConsoleCtrlEvent: error " + std::to_string(GetLastError());
      }
      Sleep(100);  // the event reaches this process too, on a thread of its own
      FreeConsole();
      SetConsoleCtrlHandler(IgnoreEvent, FALSE);
    } else {
      failure = "AttachConsole: error " + std::to_string(GetLastError());
    }
    AttachConsole(ATTACH_PARENT_PROCESS);
    return failure;
  }

  // The exit status, or STILL_ACTIVE when it did not end within `milliseconds`. The output is
  // read all the while: a recorder blocked writing into a full pipe cannot see the stop request
  // (a console's Ctrl+C ends the reader of a pipe too, which gives the write its error).
  DWORD ExitStatus(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (WaitForSingleObject(process_.hProcess, 20) == WAIT_TIMEOUT && GetTickCount64() < end) {
      DrainOutput();
    }
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

  const std::string& Received() const { return received_; }

 private:
  // Reads what the pipe holds now, without waiting for more.
  void DrainOutput() {
    char buffer[4096];
    DWORD available = 0;
    while (PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD got = 0;
      const DWORD wanted = available < sizeof(buffer) ? available : sizeof(buffer);
      if (!ReadFile(output_, buffer, wanted, &got, nullptr) || got == 0) return;
      received_.append(buffer, got);
    }
  }

  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string received_;
};

// Starts the recorder, waits for its first record and sends `event`; the exit status is
// 128 + the signal number that the event stands for, as on Linux. Skips when the system here
// cannot generate the event (Wine generates Ctrl+C only).
void ExpectTheEventEndsTheRecorder(DWORD event, DWORD status) {
  RecorderInItsConsole recorder;
  ASSERT_TRUE(recorder.Started()) << RecorderPath() << ": error " << GetLastError();
  ASSERT_TRUE(recorder.WaitForFirstRecord()) << recorder.Received();
  EXPECT_NE(recorder.Received().find("\n0.0,77,"), std::string::npos) << recorder.Received();
  const std::string failure = recorder.SendToItsConsole(event);
  if (!failure.empty() && event == CTRL_BREAK_EVENT) {
    GTEST_SKIP() << "this system does not generate Ctrl+Break (" << failure << ")";
  }
  ASSERT_EQ(failure, "");
  EXPECT_EQ(recorder.ExitStatus(20000), status);
}

TEST(RecorderStop, CtrlCEndsItAsSigintDoes) { ExpectTheEventEndsTheRecorder(CTRL_C_EVENT, 130); }

TEST(RecorderStop, CtrlBreakEndsItAsSigtermDoes) {
  ExpectTheEventEndsTheRecorder(CTRL_BREAK_EVENT, 143);
}

}  // namespace
