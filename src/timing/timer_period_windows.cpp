// Windows: the timer's period raised to 1 ms through winmm (timer_period.h tells why).

#include <windows.h>
#include <timeapi.h>

#include <atomic>

#include "timer_period.h"
#include "win32_timer_calls.h"

namespace valomer::timing {

namespace {

constexpr UINT kFinestPeriodMs = 1;
// The period Windows keeps unless some program asks for a finer one: 64 ticks a second.
constexpr double kDefaultPeriodMs = 15.625;

const Win32TimerCalls& SystemTimerCalls() {
  static const Win32TimerCalls calls{&timeBeginPeriod, &timeEndPeriod};
  return calls;
}

// Taken on first use rather than at static initialisation, like the other seams.
const Win32TimerCalls* active = nullptr;

void PutBack(const Win32TimerCalls& previous, const std::monostate&) { active = &previous; }

// The raised periods this process holds now: a log on the window's thread and one in a test may
// overlap, and each request is undone by its own end.
std::atomic<int> raisedPeriods{0};

}  // namespace

const Win32TimerCalls& TimerCalls() {
  if (active == nullptr) active = &SystemTimerCalls();
  return *active;
}

ScopedWin32TimerCalls UseWin32TimerCalls(const Win32TimerCalls& calls) {
  ScopedWin32TimerCalls guard(TimerCalls(), {}, &PutBack);
  active = &calls;
  return guard;
}

FineTimerPeriod::FineTimerPeriod() : raised_(TimerCalls().beginPeriod(kFinestPeriodMs) == TIMERR_NOERROR) {
  if (raised_) ++raisedPeriods;
}

FineTimerPeriod::~FineTimerPeriod() {
  if (!raised_) return;
  --raisedPeriods;
  TimerCalls().endPeriod(kFinestPeriodMs);
}

double SleepOvershootMs() {
  return 2.0 * (raisedPeriods.load() > 0 ? static_cast<double>(kFinestPeriodMs) : kDefaultPeriodMs);
}

}  // namespace valomer::timing
