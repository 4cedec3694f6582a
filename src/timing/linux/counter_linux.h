#pragma once
// The counter under Module2 on Linux: CLOCK_MONOTONIC in nanoseconds, read through the vDSO (no
// system call, a few tens of nanoseconds), which never jumps with the wall clock. Also the
// coarse monotonic clock that the realtime ration is polled with.

#include <time.h>

#include <cstdint>

#include "clock_services.h"

namespace valomer::timing {

inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// CLOCK_MONOTONIC in nanoseconds: frequency 1'000'000'000.
class MonotonicCounter final : public CounterServices {
 public:
  std::uint64_t Frequency() override;
  std::uint64_t Counter() override;
};

// `clock` now, in nanoseconds. Inline: the priority backend reads it at every clock read.
inline std::int64_t NowNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// CLOCK_MONOTONIC_COARSE: a few nanoseconds, in steps of one kernel tick.
inline std::int64_t CoarseNowNs() { return NowNs(CLOCK_MONOTONIC_COARSE); }

// The step of CLOCK_MONOTONIC_COARSE in nanoseconds; 0 when it cannot be read.
std::int64_t CoarseGrainNs();

}  // namespace valomer::timing
