// The priorities a record runs at on Windows: the high class for the process, the capturing
// thread time-critical, no power throttling, each read first and put back after. Through the
// backend's Win32 seam a fake system grants or refuses each call and keeps the state the calls
// leave, so every call, its order and its undoing show; the last test makes the real calls.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_schedule.h"
#include "diagnostics.h"
#include "module1.h"
#include "module2.h"
#include "realtime_outcome.h"
#include "recording_port.h"
#include "win32_priority_calls.h"

namespace {

using valomer::timing::PowerThrottlingState;
using valomer::timing::RealtimeOutcome;
using valomer::timing::Win32PriorityCalls;

// ---- A fake system behind the seam ------------------------------------------------------

struct FakeWindows {
  DWORD priorityClass = NORMAL_PRIORITY_CLASS;
  int threadPriority = THREAD_PRIORITY_NORMAL;
  PowerThrottlingState throttling{};  // the system's default: nothing set by the process
  bool refuseClass = false;           // SetPriorityClass returns FALSE
  bool ignoreClass = false;           // SetPriorityClass returns TRUE and changes nothing
  bool refuseThread = false;          // SetThreadPriority returns FALSE
  bool refuseThrottling = false;      // SetProcessInformation returns FALSE (Windows 8)
  bool throttlingExported = true;     // kernel32 has SetProcessInformation
  bool throttlingReadable = true;     // kernel32 has GetProcessInformation
};

FakeWindows g_windows;
std::vector<std::string> g_calls;

std::string ClassWord(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: return "idle";
    case BELOW_NORMAL_PRIORITY_CLASS: return "below-normal";
    case NORMAL_PRIORITY_CLASS: return "normal";
    case ABOVE_NORMAL_PRIORITY_CLASS: return "above-normal";
    case HIGH_PRIORITY_CLASS: return "high";
    case REALTIME_PRIORITY_CLASS: return "realtime";
    default: return "class " + std::to_string(priorityClass);
  }
}

std::string ThreadWord(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_LOWEST: return "lowest";
    case THREAD_PRIORITY_NORMAL: return "normal";
    case THREAD_PRIORITY_HIGHEST: return "highest";
    case THREAD_PRIORITY_TIME_CRITICAL: return "time-critical";
    default: return "priority " + std::to_string(priority);
  }
}

// A call on another process or thread than the caller's would change someone else's.
void Record(std::string call, HANDLE handle, HANDLE expected) {
  g_calls.push_back(handle == expected ? std::move(call) : call + " on another handle");
}

DWORD WINAPI FakeGetPriorityClass(HANDLE process) {
  Record("GetPriorityClass", process, GetCurrentProcess());
  return g_windows.priorityClass;
}

BOOL WINAPI FakeSetPriorityClass(HANDLE process, DWORD priorityClass) {
  Record("SetPriorityClass " + ClassWord(priorityClass), process, GetCurrentProcess());
  if (g_windows.refuseClass) return FALSE;
  if (!g_windows.ignoreClass) g_windows.priorityClass = priorityClass;
  return TRUE;
}

int WINAPI FakeGetThreadPriority(HANDLE thread) {
  Record("GetThreadPriority", thread, GetCurrentThread());
  return g_windows.threadPriority;
}

BOOL WINAPI FakeSetThreadPriority(HANDLE thread, int priority) {
  Record("SetThreadPriority " + ThreadWord(priority), thread, GetCurrentThread());
  if (g_windows.refuseThread) return FALSE;
  g_windows.threadPriority = priority;
  return TRUE;
}

// The power-throttling state only, in the layout and version Windows checks.
bool IsThrottlingQuery(int informationClass, DWORD size) {
  return informationClass == valomer::timing::kProcessPowerThrottling &&
         size == sizeof(PowerThrottlingState);
}

BOOL WINAPI FakeGetProcessInformation(HANDLE process, int informationClass, void* information,
                                      DWORD size) {
  Record("GetProcessInformation", process, GetCurrentProcess());
  auto* state = static_cast<PowerThrottlingState*>(information);
  if (!IsThrottlingQuery(informationClass, size) || state->version != 1) return FALSE;
  *state = g_windows.throttling;
  return TRUE;
}

BOOL WINAPI FakeSetProcessInformation(HANDLE process, int informationClass, void* information,
                                      DWORD size) {
  const auto* state = static_cast<const PowerThrottlingState*>(information);
  Record("SetProcessInformation control " + std::to_string(state->controlMask) + " state " +
             std::to_string(state->stateMask),
         process, GetCurrentProcess());
  if (!IsThrottlingQuery(informationClass, size) || state->version != 1) return FALSE;
  if (g_windows.refuseThrottling) return FALSE;
  g_windows.throttling = *state;
  return TRUE;
}

// The fake system in place of the real one for the guard's life, starting from `start`.
class FakeWindowsInPlace {
 public:
  explicit FakeWindowsInPlace(const FakeWindows& start)
      : table_(Table(start)), installed_(valomer::timing::UseWin32PriorityCalls(table_)) {
    g_windows = start;
    g_calls.clear();
  }

 private:
  static Win32PriorityCalls Table(const FakeWindows& start) {
    Win32PriorityCalls calls;
    calls.getPriorityClass = &FakeGetPriorityClass;
    calls.setPriorityClass = &FakeSetPriorityClass;
    calls.getThreadPriority = &FakeGetThreadPriority;
    calls.setThreadPriority = &FakeSetThreadPriority;
    if (start.throttlingExported) {
      calls.setProcessInformation = &FakeSetProcessInformation;
      if (start.throttlingReadable) calls.getProcessInformation = &FakeGetProcessInformation;
    }
    return calls;
  }

  Win32PriorityCalls table_;
  valomer::timing::ScopedWin32PriorityCalls installed_;
};

// The lines Diagnose writes while it lives, from a file of its own in the temporary folder.
class CapturedDiagnostics {
 public:
  CapturedDiagnostics() {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, folder) != 0 && GetTempFileNameW(folder, L"vdg", 0, name) != 0) {
      path_ = name;
      file_ = _wfopen(name, L"w+b");
    }
    if (file_ != nullptr) before_ = valomer::base::SetDiagnosticsSink({"valomer", file_});
  }
  ~CapturedDiagnostics() {
    if (file_ != nullptr) {
      valomer::base::SetDiagnosticsSink(before_);
      std::fclose(file_);
    }
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  CapturedDiagnostics(const CapturedDiagnostics&) = delete;
  CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

  bool Ready() const { return file_ != nullptr; }

  std::string Text() const {
    if (file_ == nullptr) return "(no file for the diagnostics)";
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

 private:
  std::wstring path_;
  std::FILE* file_ = nullptr;
  valomer::base::DiagnosticsSink before_;
};

void ExpectStateOf(const FakeWindows& expected) {
  EXPECT_EQ(ClassWord(g_windows.priorityClass), ClassWord(expected.priorityClass));
  EXPECT_EQ(ThreadWord(g_windows.threadPriority), ThreadWord(expected.threadPriority));
  EXPECT_EQ(g_windows.throttling.controlMask, expected.throttling.controlMask);
  EXPECT_EQ(g_windows.throttling.stateMask, expected.throttling.stateMask);
}

// ---- A record's calls, on every answer the system can give -----------------------------

using Calls = std::vector<std::string>;

// What every record reads first, and what it reads back after asking.
const Calls kReadFirst = {"GetPriorityClass", "GetThreadPriority"};
const Calls kReadBack = {"GetPriorityClass", "GetThreadPriority"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each record asks for the high class and a time-critical thread, with the process out of
// power throttling; the line says what it got when that is less; and at the end each thing
// this backend changed is put back to what it was, in the reverse order, and nothing it did
// not change is touched.
TEST(WindowsPriority, ARecordRaisesReadsBackAndPutsBackWhatItChanged) {
  struct Case {
    const char* name;
    FakeWindows start;
    Calls calls;
    RealtimeOutcome outcome;
    std::string line;  // empty: none
  };
  const Calls throttleOff = {"GetProcessInformation", "SetProcessInformation control 1 state 0"};
  const Calls ask = {"SetPriorityClass high", "SetThreadPriority time-critical"};
  const Calls putBack = {"SetThreadPriority normal", "SetPriorityClass normal",
                         "SetProcessInformation control 0 state 0"};
  const Case cases[] = {
      {"all granted", {}, Join({kReadFirst, throttleOff, ask, kReadBack, putBack}),
       RealtimeOutcome::HighClassGranted, ""},
      {"from below-normal, the lowest thread priority, throttled on a policy of its own",
       {.priorityClass = BELOW_NORMAL_PRIORITY_CLASS, .threadPriority = THREAD_PRIORITY_LOWEST,
        .throttling = {1, 5, 5}},
       Join({kReadFirst, {"GetProcessInformation", "SetProcessInformation control 5 state 4"}, ask,
             kReadBack,
             {"SetThreadPriority lowest", "SetPriorityClass below-normal",
              "SetProcessInformation control 5 state 5"}}),
       RealtimeOutcome::HighClassGranted, ""},
      {"the class refused", {.refuseClass = true},
       Join({kReadFirst, throttleOff, ask, kReadBack,
             {"SetThreadPriority normal", "SetProcessInformation control 0 state 0"}}),
       RealtimeOutcome::HighClassRefused,
       "valomer: high priority class refused; the run goes on at the normal class, the capturing "
       "thread time-critical\n"},
      {"the class granted on asking, not on reading back", {.ignoreClass = true},
       Join({kReadFirst, throttleOff, ask, kReadBack, putBack}), RealtimeOutcome::HighClassRefused,
       "valomer: high priority class refused; the run goes on at the normal class, the capturing "
       "thread time-critical\n"},
      {"the thread refused", {.refuseThread = true},
       Join({kReadFirst, throttleOff, ask, kReadBack,
             {"SetPriorityClass normal", "SetProcessInformation control 0 state 0"}}),
       RealtimeOutcome::TimeCriticalRefused,
       "valomer: high priority class granted, but the capturing thread not made time-critical\n"},
      {"both refused", {.refuseClass = true, .refuseThread = true},
       Join({kReadFirst, throttleOff, ask, kReadBack, {"SetProcessInformation control 0 state 0"}}),
       RealtimeOutcome::HighClassRefused,
       "valomer: high priority class refused; the run goes on at the normal class\n"},
      {"no SetProcessInformation in kernel32", {.throttlingExported = false},
       Join({kReadFirst, ask, kReadBack, {"SetThreadPriority normal", "SetPriorityClass normal"}}),
       RealtimeOutcome::HighClassGranted, ""},
      {"the throttling state not readable: the system's default comes back",
       {.throttling = {1, 0, 0}, .throttlingReadable = false},
       Join({kReadFirst, {"SetProcessInformation control 1 state 0"}, ask, kReadBack, putBack}),
       RealtimeOutcome::HighClassGranted, ""},
      {"power throttling refused (Windows 8)", {.refuseThrottling = true},
       Join({kReadFirst, throttleOff, ask, kReadBack,
             {"SetThreadPriority normal", "SetPriorityClass normal"}}),
       RealtimeOutcome::HighClassGranted, ""},
      {"started at the realtime class, which it keeps", {.priorityClass = REALTIME_PRIORITY_CLASS},
       Join({kReadFirst, throttleOff, {"SetThreadPriority time-critical"}, kReadBack,
             {"SetThreadPriority normal", "SetProcessInformation control 0 state 0"}}),
       RealtimeOutcome::HighClassGranted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeWindowsInPlace fake(c.start);
    const CapturedDiagnostics diagnostics;
    ASSERT_TRUE(diagnostics.Ready());

    Module2::SetRealtime(-1);
    EXPECT_EQ(Module2::LastRealtimeOutcome(), c.outcome);
    EXPECT_EQ(diagnostics.Text(), c.line);
    Module2::SetRealtime(0);

    EXPECT_EQ(g_calls, c.calls);
    ExpectStateOf(c.start);
    EXPECT_EQ(diagnostics.Text(), c.line);  // nothing more at the end
  }
}

// Any non-zero value raises, once: asked again while raised it neither calls nor reads again
// (read again, the raised state would be what the end of the record puts back). Zero without a
// record before it has nothing to put back.
TEST(WindowsPriority, AnyNonZeroValueRaisesOnceAndZeroPutsBack) {
  for (const std::int16_t on : {std::int16_t{-1}, std::int16_t{1}, std::int16_t{2}}) {
    SCOPED_TRACE(on);
    const FakeWindowsInPlace fake({});
    Module2::SetRealtime(on);
    EXPECT_EQ(ClassWord(g_windows.priorityClass), "high");
    EXPECT_EQ(ThreadWord(g_windows.threadPriority), "time-critical");
    const std::size_t afterFirst = g_calls.size();
    Module2::SetRealtime(on);
    EXPECT_EQ(g_calls.size(), afterFirst);
    Module2::SetRealtime(0);
    ExpectStateOf({});
    const std::size_t afterEnd = g_calls.size();
    Module2::SetRealtime(0);
    EXPECT_EQ(g_calls.size(), afterEnd);
  }
}

// ---- A record cut short -----------------------------------------------------------------

// A port that ends the record at its tenth conversion, by a stop request or a failed call,
// and notes the priorities the record ran at then.
class CuttingPort : public valomer::testing::RecordingPort {
 public:
  CuttingPort(bool throws, std::atomic<bool>& stop)
      : throws_(throws), stop_(stop), installed_(Module1::UsePortServices(*this)) {}

  void EscapeFunction(valomer::link::Handle handle, valomer::link::Escape code) override {
    RecordingPort::EscapeFunction(handle, code);
    if (code != valomer::link::Escape::SetRts || ++conversions_ != kCutAt) return;
    during = g_windows;
    if (throws_) throw std::runtime_error("the port went away");
    stop_ = true;
  }

  static constexpr int kCutAt = 10;
  FakeWindows during;

 private:
  bool throws_;
  std::atomic<bool>& stop_;
  int conversions_ = 0;
  Module1::ScopedPortServices installed_;
};

// The capture's guard puts everything back on every way out of a record: a stop request in
// the middle, and a port call that throws.
TEST(WindowsPriority, ARecordCutShortPutsBackTheClassTheThreadAndTheThrottling) {
  const FakeWindows start{.priorityClass = ABOVE_NORMAL_PRIORITY_CLASS,
                          .threadPriority = THREAD_PRIORITY_HIGHEST,
                          .throttling = {1, 4, 0}};
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "a port call throws" : "a stop request");
    const FakeWindowsInPlace fake(start);
    std::atomic<bool> stop{false};
    CuttingPort port(throws, stop);
    ASSERT_NE(Module1::OpenPort("COM2"), 0);
    std::vector<std::int16_t> store(101, 0);
    if (throws) {
      EXPECT_THROW(valomer::scope::TakeRecord(store, 100, &stop), std::runtime_error);
    } else {
      EXPECT_TRUE(valomer::scope::TakeRecord(store, 100, &stop).stopped);
    }
    Module1::ClosePort();

    EXPECT_EQ(ClassWord(port.during.priorityClass), "high");
    EXPECT_EQ(ThreadWord(port.during.threadPriority), "time-critical");
    EXPECT_EQ(port.during.throttling.controlMask, 5u);
    EXPECT_EQ(port.during.throttling.stateMask, 0u);
    ExpectStateOf(start);
    ASSERT_GE(g_calls.size(), 3u);
    EXPECT_EQ(Calls(g_calls.end() - 3, g_calls.end()),
              (Calls{"SetThreadPriority highest", "SetPriorityClass above-normal",
                     "SetProcessInformation control 4 state 0"}));
  }
}

// ---- The real calls ---------------------------------------------------------------------

// What the system (Wine here) grants is what the outcome says, a line comes exactly when it is
// less than asked, and the process and the thread are back where they were afterwards.
TEST(WindowsPriority, WhatTheSystemGrantsIsReadBackAndPutBack) {
  const HANDLE process = GetCurrentProcess();
  const HANDLE thread = GetCurrentThread();
  const DWORD classBefore = GetPriorityClass(process);
  const int threadBefore = GetThreadPriority(thread);
  const CapturedDiagnostics diagnostics;
  ASSERT_TRUE(diagnostics.Ready());

  Module2::SetRealtime(-1);
  const DWORD grantedClass = GetPriorityClass(process);
  const int grantedThread = GetThreadPriority(thread);
  const RealtimeOutcome outcome = Module2::LastRealtimeOutcome();
  const std::string line = diagnostics.Text();
  Module2::SetRealtime(0);

  std::printf("granted: %s class, %s thread; %s; SetProcessInformation %s\n",
              ClassWord(grantedClass).c_str(), ThreadWord(grantedThread).c_str(),
              std::string(valomer::timing::RealtimeOutcomeText(outcome)).c_str(),
              valomer::timing::SystemPriorityCalls().setProcessInformation != nullptr ? "exported"
                                                                                     : "not exported");
  const bool highClass = grantedClass == HIGH_PRIORITY_CLASS || grantedClass == REALTIME_PRIORITY_CLASS;
  const bool timeCritical = grantedThread == THREAD_PRIORITY_TIME_CRITICAL;
  EXPECT_EQ(outcome, !highClass     ? RealtimeOutcome::HighClassRefused
                     : timeCritical ? RealtimeOutcome::HighClassGranted
                                    : RealtimeOutcome::TimeCriticalRefused);
  EXPECT_EQ(line.empty(), outcome == RealtimeOutcome::HighClassGranted) << line;
  EXPECT_EQ(ClassWord(GetPriorityClass(process)), ClassWord(classBefore));
  EXPECT_EQ(ThreadWord(GetThreadPriority(thread)), ThreadWord(threadBefore));
}

}  // namespace
