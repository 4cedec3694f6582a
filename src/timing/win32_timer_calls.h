#pragma once
// The two winmm calls that set the system timer's period (timer_period_windows.cpp), as a table
// of function pointers: the system's by default, a test's own for as long as it holds the guard
// that `UseWin32TimerCalls` hands back, so that a test under Wine sees each request and its
// undoing and chooses what the system answers. Windows only.

#include <windows.h>

#include "scoped_seam.h"

namespace valomer::timing {

struct Win32TimerCalls {
  // timeBeginPeriod and timeEndPeriod: a period in ms; TIMERR_NOERROR (0) when taken.
  using PeriodFn = UINT(WINAPI*)(UINT periodMs);
  PeriodFn beginPeriod = nullptr;
  PeriodFn endPeriod = nullptr;
};

// The table FineTimerPeriod calls through: the system's, or the one a guard put in place.
const Win32TimerCalls& TimerCalls();

using ScopedWin32TimerCalls = base::ScopedSeam<const Win32TimerCalls>;

// Puts `calls` in place until the guard ends; `calls` must outlive it.
[[nodiscard]] ScopedWin32TimerCalls UseWin32TimerCalls(const Win32TimerCalls& calls);

}  // namespace valomer::timing
