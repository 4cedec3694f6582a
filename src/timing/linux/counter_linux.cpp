/*
 * Serves CLOCK_MONOTONIC as a nanosecond counter whose frequency is fixed at 10^9, reports the
 * coarse clock's step, and hands out one counter shared by the process.
 */
#include "counter_linux.h"

#include "platform_clock.h"

namespace valomer::timing {

std::uint64_t MonotonicCounter::Frequency() { return static_cast<std::uint64_t>(kNsPerSecond); }

std::uint64_t MonotonicCounter::Counter() {
  return static_cast<std::uint64_t>(NowNs(CLOCK_MONOTONIC));
}

std::int64_t CoarseGrainNs() {
  timespec grain{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &grain) != 0) return 0;
  return static_cast<std::int64_t>(grain.tv_sec) * kNsPerSecond + grain.tv_nsec;
}

CounterServices& DefaultCounter() {
  // A function-local static is built once on the first call, even if callers race, and every later
  // call gets the same object.
  static MonotonicCounter counter;
  return counter;
}

}  // namespace valomer::timing
