#pragma once
// The contract between Module2 and the platform files that CMake picks (counter_linux.cpp and
// priority_linux.cpp, or clock_windows.cpp): they define these two functions and nothing else is
// asked of them.
//
// Each returns the process-wide services Module2 starts with. Every call returns the same
// object, which lives until the program ends (a function-local static is the intended shape).
// Building it must not fail or throw: an unusable service degrades silently (a refused
// priority change leaves the class the process has). Module2 asks for them on first use, from
// the thread that uses the clock.

#include "clock_services.h"

namespace valomer::timing {

// The high-resolution counter: Linux CLOCK_MONOTONIC in nanoseconds (frequency 1'000'000'000),
// Windows QueryPerformanceCounter / QueryPerformanceFrequency.
CounterServices& DefaultCounter();

// The process priority switch: Linux SCHED_FIFO for every thread, rationed to the kernel's
// realtime budget; Windows the high class for the process, the calling thread time-critical.
PriorityServices& DefaultPriority();

}  // namespace valomer::timing
