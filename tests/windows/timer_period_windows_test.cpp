// The system timer's period during a log: raised to 1 ms as the log begins and put back on
// every way out of it, and the log's sleeps waking early enough for the period in force. A fake
// winmm behind the seam records each request and chooses its answer; the last test makes the
// real calls.

#include <windows.h>
#include <timeapi.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "data_log.h"
#include "module1.h"
#include "recording_port.h"
#include "timer_period.h"
#include "win32_timer_calls.h"

namespace {

using valomer::timing::FineTimerPeriod;
using valomer::timing::SleepOvershootMs;
using valomer::timing::Win32TimerCalls;

std::vector<std::string> g_calls;
bool g_refuse = false;

UINT WINAPI FakeBegin(UINT periodMs) {
  g_calls.push_back("begin " + std::to_string(periodMs));
  return g_refuse ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

UINT WINAPI FakeEnd(UINT periodMs) {
  g_calls.push_back("end " + std::to_string(periodMs));
  return TIMERR_NOERROR;
}

class TimerPeriodTest : public ::testing::Test {
 protected:
  TimerPeriodTest() {
    g_calls.clear();
    g_refuse = false;
  }
  const Win32TimerCalls fake_{&FakeBegin, &FakeEnd};
  valomer::timing::ScopedWin32TimerCalls installed_ = valomer::timing::UseWin32TimerCalls(fake_);
};

TEST_F(TimerPeriodTest, RaisedForItsScopeAndTheSleepsWakeEarlierMeanwhile) {
  const double before = SleepOvershootMs();
  EXPECT_GE(before, 15.0) << "the default period: 15.6 ms";
  {
    const FineTimerPeriod fine;
    EXPECT_TRUE(fine.Raised());
    EXPECT_EQ(g_calls, std::vector<std::string>{"begin 1"});
    EXPECT_DOUBLE_EQ(SleepOvershootMs(), 2.0);
  }
  EXPECT_EQ(g_calls, (std::vector<std::string>{"begin 1", "end 1"}));
  EXPECT_DOUBLE_EQ(SleepOvershootMs(), before);
}

TEST_F(TimerPeriodTest, ARefusedRequestIsNotUndone) {
  g_refuse = true;
  const double before = SleepOvershootMs();
  {
    const FineTimerPeriod fine;
    EXPECT_FALSE(fine.Raised());
    EXPECT_DOUBLE_EQ(SleepOvershootMs(), before) << "the sleeps still allow for the coarse period";
  }
  EXPECT_EQ(g_calls, std::vector<std::string>{"begin 1"});
}

// ---- A log holds it -----------------------------------------------------------------------

class Sink : public valomer::scope::LogSink {
 public:
  bool Append(std::string_view) override { return ++appends != failAppend; }
  bool Flush() override { return true; }
  int appends = 0;
  int failAppend = 0;  // never
};

// Every way a log ends gives the period back, once, with the supply off; the period is
// raised before the first sample and stays so through every wait.
TEST_F(TimerPeriodTest, ALogHoldsTheFinePeriodAndGivesItBackOnEveryWayOut) {
  enum class End { Whole, Stopped, WriteFailed, Thrown };
  for (const End end : {End::Whole, End::Stopped, End::WriteFailed, End::Thrown}) {
    SCOPED_TRACE(static_cast<int>(end));
    g_calls.clear();
    valomer::testing::RecordingPort port;
    const Module1::ScopedPortServices ports = Module1::UsePortServices(port);
    Module1::OpenPort("COM2");
    Sink sink;
    if (end == End::WriteFailed) sink.failAppend = 4;  // the header, then the third sample
    std::atomic<bool> stop{false};
    std::vector<double> overshootAtWait;
    int waits = 0;
    const valomer::scope::LogWait wait = [&](double, const std::atomic<bool>*) {
      overshootAtWait.push_back(SleepOvershootMs());
      if (++waits == 3 && end == End::Stopped) stop = true;
      if (waits == 3 && end == End::Thrown) throw std::runtime_error("the adapter was unplugged");
    };
    const valomer::scope::LogPlan plan{10, 6, "COM2", "Valomer-record test"};
    if (end == End::Thrown) {
      EXPECT_THROW(valomer::scope::RunLog(plan, sink, &stop, wait), std::runtime_error);
    } else {
      const valomer::scope::LogOutcome outcome = valomer::scope::RunLog(plan, sink, &stop, wait);
      EXPECT_EQ(outcome.stopped, end == End::Stopped);
      EXPECT_EQ(outcome.writeFailed, end == End::WriteFailed);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"begin 1", "end 1"}));
    ASSERT_FALSE(overshootAtWait.empty());
    for (const double overshoot : overshootAtWait) EXPECT_DOUBLE_EQ(overshoot, 2.0);
    EXPECT_FALSE(port.LinesOf(port.openResult).brk);
    Module1::ClosePort();
  }
}

// ---- The real calls -------------------------------------------------------------------------

TEST(TimerPeriodOnTheSystem, TheSystemTakesTheFinePeriod) {
  const FineTimerPeriod fine;
  EXPECT_TRUE(fine.Raised());
  EXPECT_DOUBLE_EQ(SleepOvershootMs(), 2.0);
}

}  // namespace
