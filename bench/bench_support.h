#pragma once
// What the two schedule benchmarks share: the command line's line-call latency, the simulated
// port spec it gives, the plain realtime class, lateness statistics, and the floor: the best
// schedule this machine allows, measured in the same run as the figures it is compared with.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock_services.h"

namespace valomer::bench {

inline constexpr double kSlotMs = 0.2;

// `--line-us X` anywhere on the command line (removed from argv): how long every line call of
// the simulated port takes. 0 when not given.
double TakeLineUs(int& argc, char** argv);

// The simulated converter's spec with that latency.
std::string SimulatedSpec(double lineUs);

// SCHED_FIFO for the calling thread at the priority the program's realtime class takes, with
// nothing rationed: what a plain realtime spin gets.
class PlainFifo final : public timing::PriorityServices {
 public:
  void SetRealtimeClass(bool on) override;
};

struct Lateness {
  double p50Us = 0.0;
  double p99_9Us = 0.0;
  double maxUs = 0.0;
  long stalls1ms = 0;  // slots 1 ms or more late
};
Lateness Summarise(std::vector<double> latenessUs);

// The kernel counts realtime time per period (1 s by default); a pause of more than one
// period lets the count drain, so that no measurement pays for the one before.
void LetTheRealtimeBudgetRecover();

// One spin of the floor: `slots` slots (at most kFloorSpinSlots, 0.9 s, shorter than the
// kernel's realtime budget, so it is never throttled) at plain SCHED_FIFO, with one conversion
// per slot on the port the caller has opened (the simulated one, with the line latency under
// test). Returns each slot's lateness as the clock saw it.
inline constexpr int kFloorSpinSlots = 4500;
std::vector<double> SpinFloor(int slots);

// The floor over `slots` slots, as many as the figures it is compared with: `spin(n)` is run
// for spins of at most kFloorSpinSlots slots, each after a pause that lets the kernel's
// realtime budget recover, and the latenesses they return are pooled. A stall of the machine
// itself then has as many slots to fall into in the floor as in the measurement.
Lateness MeasureFloor(int slots, const std::function<std::vector<double>(int)>& spin = SpinFloor);

// Spins needed for `slots` floor slots.
int FloorSpins(int slots);

// " p99_9_vs_floor=X max_vs_floor=X"
std::string VersusFloor(const Lateness& measured, const Lateness& floor);

}  // namespace valomer::bench
