#pragma once
// The platform services under Module2: a high-resolution counter with its frequency, and the
// priority class of the whole process. Real ones for Linux and Windows; tests put a counter of
// their own in place.

#include <cstdint>

#include "realtime_outcome.h"

namespace valomer::timing {

class CounterServices {
 public:
  virtual ~CounterServices() = default;
  // Counter ticks per second. 0 means there is no high-resolution counter.
  virtual std::uint64_t Frequency() = 0;
  // The counter's current value, the full unsigned 64 bits.
  virtual std::uint64_t Counter() = 0;
};

class PriorityServices {
 public:
  virtual ~PriorityServices() = default;
  // true: the realtime class for every thread of the process; false: the normal class.
  // A refusal by the system is silent; the process keeps the class it has.
  virtual void SetRealtimeClass(bool on) = 0;
  // Called on every clock read while the clock is in use. A backend whose kernel rations
  // realtime CPU time uses it to step out of the realtime class before the ration runs out
  // (and back in); others ignore it.
  virtual void OnClockRead() {}
  // The caller has nothing to do for `slackNs` from now but spin on the clock (0 or less: it is
  // already late). A rationing backend makes its steps there rather than inside the caller's
  // work; others ignore it.
  virtual void OnSlack(std::int64_t slackNs) { static_cast<void>(slackNs); }
  // How many rationing steps the backend has carried out so far (moves, steps out of or into
  // the class, blocks): for benchmarks that check where the steps fell.
  virtual std::uint64_t StepsMade() const { return 0; }
  // What became of the last request for the realtime class. A backend that cannot tell says
  // Unknown.
  virtual RealtimeOutcome LastRealtimeOutcome() const { return RealtimeOutcome::Unknown; }
};

}  // namespace valomer::timing
