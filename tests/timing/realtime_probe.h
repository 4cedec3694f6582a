#pragma once
// Whether this process may put a thread at SCHED_FIFO: the tests that need the real class skip
// where it is not granted (an unprivileged user, a container without CAP_SYS_NICE). Linux only.

#include <sched.h>

namespace valomer::timing::testing {

// Tries SCHED_FIFO on the calling thread and goes straight back to SCHED_OTHER.
inline bool RealtimeIsGranted() {
  sched_param param{};
  param.sched_priority = 1;
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) return false;
  param.sched_priority = 0;
  sched_setscheduler(0, SCHED_OTHER, &param);
  return true;
}

}  // namespace valomer::timing::testing
