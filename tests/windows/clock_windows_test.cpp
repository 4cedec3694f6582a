// Module2 on the Windows services: the performance counter as the clock, and the process
// priority class as the realtime switch.

#include <windows.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "import_hook.h"
#include "module2.h"

namespace {

using valomer::windows_testing::ImportHook;

// ---- A performance counter that the test drives -----------------------------------------

struct FakeCounter {
  std::int64_t frequency = 0;
  std::vector<std::int64_t> readings;  // returned in turn; the last one repeats
  std::size_t next = 0;
};

FakeCounter g_counter;

BOOL WINAPI FakeQueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = g_counter.frequency;
  return TRUE;
}

BOOL WINAPI FakeQueryPerformanceCounter(LARGE_INTEGER* counter) {
  counter->QuadPart = g_counter.readings.at(g_counter.next);
  if (g_counter.next + 1 < g_counter.readings.size()) ++g_counter.next;
  return TRUE;
}

// The counter and its frequency are 64-bit quantities: a backend that kept only the low half
// (LowPart) would see the clock jump back when the counter crosses 2^32, and get a frequency of
// 2^32 ticks per second wrong entirely.
TEST(WindowsClock, TheWholeSixtyFourBitCounterReachesModule2) {
  struct Case {
    std::int64_t frequency;
    std::int64_t start;
    std::int64_t later;
  };
  const Case cases[] = {
      {10'000'000, 1'000, 21'000},                    // Wine's and recent Windows' 10 MHz
      {3'579'545, 0xFFFF'FF00, 0x1'0000'0100},        // the ACPI timer, across 2^32
      {0x8000'0000, 0x7FFF'FFFF'0000, 0x8000'0001'0000},  // 2^31 ticks per second
      {0x1'0000'0000, 0x1'2345'6789'0000, 0x1'2345'6789'4000},
  };
  ImportHook frequency("QueryPerformanceFrequency", &FakeQueryPerformanceFrequency);
  ImportHook counter("QueryPerformanceCounter", &FakeQueryPerformanceCounter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    g_counter = FakeCounter{c.frequency, {c.start, c.later}, 0};

    Module2::StartClock();
    EXPECT_DOUBLE_EQ(Module2::MsPerTick, 1000.0 / static_cast<double>(c.frequency));
    EXPECT_EQ(Module2::ClockStart, static_cast<std::uint64_t>(c.start));
    EXPECT_DOUBLE_EQ(Module2::ElapsedMs(),
                     static_cast<double>(c.later - c.start) * 1000.0 /
                         static_cast<double>(c.frequency));
  }
}

// ---- The real counter -------------------------------------------------------------------

TEST(WindowsClock, CountsMillisecondsAtTheCountersFrequency) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));

  // The system's coarse tick count frames the interval as an independent witness; the sleep
  // may last longer than asked on a busy machine, and the clock has to agree either way.
  const ULONGLONG before = GetTickCount64();
  Module2::StartClock();
  const double atStart = Module2::ElapsedMs();
  Sleep(50);
  const double elapsed = Module2::ElapsedMs();
  const ULONGLONG after = GetTickCount64();

  EXPECT_EQ(Module2::MsPerTick, 1000.0 / static_cast<double>(frequency.QuadPart));
  EXPECT_GE(atStart, 0.0);
  EXPECT_GE(elapsed, 40.0);
  // The tick count moves in steps of up to about 16 ms, at each end of the interval.
  EXPECT_LE(elapsed, static_cast<double>(after - before) + 40.0);
}

// ---- The priority class -----------------------------------------------------------------

// priority_windows_test.cpp shows what is asked for; this one shows that the class really
// changes and goes back. A record asks for the high class (the realtime one only a process
// started there keeps).
TEST(WindowsPriority, TheProcessSwitchesToRealtimeAndBackToNormal) {
  Module2::SetRealtime(-1);
  const DWORD raised = GetPriorityClass(GetCurrentProcess());
  EXPECT_TRUE(raised == REALTIME_PRIORITY_CLASS || raised == HIGH_PRIORITY_CLASS) << raised;
  Module2::SetRealtime(0);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

}  // namespace
