#pragma once
// The scheduling classes of this process's threads on Linux, and the limits the system sets on
// the realtime class: what the priority backend (priority_linux.h) is made of.

#include <cstdint>
#include <optional>
#include <string_view>

#include "realtime_ration.h"

namespace valomer::timing {

// The nice values a thread may have: the lowest (-20) needs CAP_SYS_NICE or RLIMIT_NICE.
inline constexpr int kLowestNice = -20;
inline constexpr int kHighestNice = 19;

// The limits in force for this process: the kernel's sched_rt_runtime_us / sched_rt_period_us
// (the kernel's defaults, 950000 / 1000000, when they cannot be read), the soft RLIMIT_RTTIME,
// and the resolution of the coarse monotonic clock that the ration is polled with.
RealtimeLimits ReadSystemRealtimeLimits();

// One integer as a /proc/sys file holds it ("950000\n", "-1\n"); nothing for anything else.
std::optional<std::int64_t> ParseProcInteger(std::string_view text);

// The soft RLIMIT_RTTIME in microseconds; -1 when there is none.
std::int64_t SoftRealtimeBurstUs();

// The calling thread's id.
int CurrentTid();

// The SCHED_FIFO priority every thread gets: a little under the highest, which stays free for
// watchdogs and the like.
int RealtimePriority();

// Puts every thread listed in /proc/self/task (the calling thread alone when the list cannot be
// read) at SCHED_FIFO (`realtime`) or back at SCHED_OTHER, all but `spare` (the CPU warmer,
// which keeps its own class). The list is read with getdents64 into a buffer on the stack: no
// allocation. Returns whether the calling thread got the class; other threads' refusals (or
// their end in the meantime) change nothing.
bool SetAllThreads(bool realtime, int spare);

// Sleeps at realtime for some tens of microseconds, and longer only where the sleep did not
// really block (the thread's voluntary context switches show it): only a real block restarts
// the system's RLIMIT_RTTIME count.
void BlockForAMoment();

// The lowest nice value that RLIMIT_NICE allows without CAP_SYS_NICE: 20 - its soft value.
int NiceFloorOfRlimit();

}  // namespace valomer::timing
