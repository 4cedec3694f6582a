#pragma once
// Module2: a millisecond clock on the high-resolution counter, a busy wait on it, and the
// switch of the whole process between the realtime and the normal priority class.

#include <cstdint>

#include "clock_services.h"
#include "scoped_seam.h"

namespace Module2 {

// Milliseconds per counter tick: 0 at program start, 1000 / frequency after StartClock.
extern double MsPerTick;
// The counter value taken by the last StartClock: 0 at program start.
extern std::uint64_t ClockStart;

// Milliseconds since the last StartClock. Before any StartClock, a counter of 1,193,180 ticks
// per second is assumed.
double ElapsedMs();
// Restarts the clock: reads the counter frequency, then the counter.
void StartClock();
// Spins on ElapsedMs until `delay` milliseconds have passed since its first reading. Never
// sleeps, yields or handles window messages.
void WaitMs(double delay);
// ElapsedMs, and word to the priority backend that the caller will only spin on the clock
// until `boundaryMs`: the moment where a rationed realtime class makes its steps, so that
// they stay out of the caller's work. Returns the reading.
double SlackUntil(double boundaryMs);
// Any non-zero value selects the realtime class, 0 the normal class.
void SetRealtime(std::int16_t on);
// What became of the last SetRealtime with a non-zero value (valomer::timing::RealtimeOutcomeText
// gives its phrase), so that a capture that could not keep its schedule can name the likely cause.
valomer::timing::RealtimeOutcome LastRealtimeOutcome();

// Each puts back the services that were in use when it was made.
using ScopedCounterServices = valomer::base::ScopedSeam<valomer::timing::CounterServices>;
using ScopedPriorityServices = valomer::base::ScopedSeam<valomer::timing::PriorityServices>;

// The services the routines use: by default the system's; tests and tools put their own in
// place for as long as they hold the guard.
[[nodiscard]] ScopedCounterServices UseCounterServices(valomer::timing::CounterServices& services);
[[nodiscard]] ScopedPriorityServices UsePriorityServices(valomer::timing::PriorityServices& services);

}  // namespace Module2
