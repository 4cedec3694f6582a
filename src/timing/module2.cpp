// Module2: the interval clock, the busy wait and the priority switch, over the counter and
// priority services of the platform (or of a test).

#include "module2.h"

#include "platform_clock.h"

namespace Module2 {

double MsPerTick = 0.0;
std::uint64_t ClockStart = 0;

namespace {

using valomer::timing::CounterServices;
using valomer::timing::PriorityServices;

// The tick of the 1,193,180 Hz counter of the original PC timer: the clock's unit until a
// StartClock has asked the counter for its real frequency.
constexpr double kDefaultMsPerTick = 0.000838096515;

// Taken from the platform on first use rather than at static initialisation, so that nothing
// depends on the order in which the program's globals are built.
CounterServices* counterServices = nullptr;
PriorityServices* priorityServices = nullptr;

CounterServices& Counter() {
  if (counterServices == nullptr) counterServices = &valomer::timing::DefaultCounter();
  return *counterServices;
}

PriorityServices& Priority() {
  if (priorityServices == nullptr) priorityServices = &valomer::timing::DefaultPriority();
  return *priorityServices;
}

void PutBackCounter(CounterServices& services, const std::monostate&) { counterServices = &services; }
void PutBackPriority(PriorityServices& services, const std::monostate&) { priorityServices = &services; }

}  // namespace

double ElapsedMs() {
  if (MsPerTick == 0.0) MsPerTick = kDefaultMsPerTick;
  const std::uint64_t now = Counter().Counter();
  // Every clock read is also the moment at which a rationed realtime class can step out of
  // the kernel's budget and back in: the capture does nothing else while it spins.
  Priority().OnClockRead();
  // Unsigned subtraction first: it stays exact across any wrap of the counter, and only the
  // small difference is converted, so no precision is lost on large counter values.
  return static_cast<double>(now - ClockStart) * MsPerTick;
}

double SlackUntil(double boundaryMs) {
  const double now = ElapsedMs();
  constexpr double kNsPerMs = 1e6;
  // Rounded down, so a slack is never taken for longer than it is; the bounds keep the
  // conversion defined for any boundary (a NaN gives no slack).
  const double slackNs = (boundaryMs - now) * kNsPerMs;
  constexpr double kLongest = 1e18;
  const double bounded = slackNs > 0.0 ? (slackNs < kLongest ? slackNs : kLongest) : 0.0;
  Priority().OnSlack(static_cast<std::int64_t>(bounded));
  return now;
}

void StartClock() {
  const std::uint64_t frequency = Counter().Frequency();
  // A frequency of 0 means the system has no high-resolution counter. Dividing by it would
  // make every reading infinite or NaN, and each wait would end at once or never; instead the
  // clock keeps the tick ElapsedMs assumes before any StartClock, so it stays finite.
  MsPerTick = frequency != 0 ? 1000.0 / static_cast<double>(frequency) : kDefaultMsPerTick;
  ClockStart = Counter().Counter();
}

void WaitMs(double delay) {
  const double start = ElapsedMs();
  const double end = start + delay;
  // Spins: a sleep or timer would be far coarser than the hundredths of a millisecond that the
  // converter's start pulse needs.
  while (ElapsedMs() < end) {
  }
}

void SetRealtime(std::int16_t on) { Priority().SetRealtimeClass(on != 0); }

valomer::timing::RealtimeOutcome LastRealtimeOutcome() { return Priority().LastRealtimeOutcome(); }

ScopedCounterServices UseCounterServices(CounterServices& services) {
  ScopedCounterServices guard(Counter(), {}, &PutBackCounter);
  counterServices = &services;
  return guard;
}

ScopedPriorityServices UsePriorityServices(PriorityServices& services) {
  ScopedPriorityServices guard(Priority(), {}, &PutBackPriority);
  priorityServices = &services;
  return guard;
}

}  // namespace Module2
