/*
 * Shared helpers for the schedule benchmarks: command-line parsing of the line latency, the
 * simulated port spec, a plain SCHED_FIFO priority service, nearest-rank lateness statistics, and
 * the floor measurement. MeasureFloor splits its slots into spins of at most kFloorSpinSlots. It
 * pauses before each spin, pools what the spin returns and hands the pool to Summarise.
 */
#include "bench_support.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "converter.h"
#include "module1.h"
#include "module2.h"

namespace valomer::bench {

namespace {

// SetRealtimeClass subtracts this from SCHED_FIFO's maximum; a maximum of 99 gives priority 80.
constexpr int kRealtimeBelowMax = 19;  // the priority the program's realtime class takes
constexpr double kStallUs = 1000.0;

double Quantile(const std::vector<double>& sorted, double q) {
  // Nearest rank, clamped to 1..n, so the caller must pass a non-empty vector: n=1000 and q=0.999
  // give rank 999, index 998.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// A zero floor, as from an empty measurement, yields 0 instead of dividing by zero.
double Ratio(double measured, double floor) { return floor > 0.0 ? measured / floor : 0.0; }

}  // namespace

double TakeLineUs(int& argc, char** argv) {
  double lineUs = 0.0;
  // Starts at 1 so argv[0] stays put; a trailing "--line-us" with no value is kept as an ordinary
  // argument.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--line-us" && i + 1 < argc) {
      // Negative values and text atof cannot read become 0.
      lineUs = std::max(0.0, std::atof(argv[++i]));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return lineUs;
}

std::string SimulatedSpec(double lineUs) {
  char text[96];
  std::snprintf(text, sizeof text, "sim:wave=sine,freq=5,amp=100,offset=128,latency_us=%g", lineUs);
  return text;
}

void PlainFifo::SetRealtimeClass(bool on) {
  sched_param param{};
  param.sched_priority = on ? sched_get_priority_max(SCHED_FIFO) - kRealtimeBelowMax : 0;
  // The result is not checked, so without the privilege the thread stays in its normal class.
  sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &param);
}

Lateness Summarise(std::vector<double> latenessUs) {
  Lateness summary;
  if (latenessUs.empty()) return summary;
  std::sort(latenessUs.begin(), latenessUs.end());
  summary.p50Us = Quantile(latenessUs, 0.5);
  summary.p99_9Us = Quantile(latenessUs, 0.999);
  summary.maxUs = latenessUs.back();
  summary.stalls1ms = static_cast<long>(std::count_if(
      latenessUs.begin(), latenessUs.end(), [](double us) { return us >= kStallUs; }));
  return summary;
}

void LetTheRealtimeBudgetRecover() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

std::vector<double> SpinFloor(int slots) {
  PlainFifo fifo;
  const Module2::ScopedPriorityServices installed = Module2::UsePriorityServices(fifo);
  // Negative counts give no slots, and anything above the cap is cut to kFloorSpinSlots.
  std::vector<double> latenessUs(static_cast<std::size_t>(std::clamp(slots, 0, kFloorSpinSlots)));
  Module1::SetTxd(1);
  Module2::SetRealtime(-1);
  Module2::StartClock();
  for (std::size_t slot = 0; slot < latenessUs.size(); ++slot) {
    const double boundary = kSlotMs * static_cast<double>(slot);
    double now = Module2::ElapsedMs();
    while (now < boundary) now = Module2::ElapsedMs();
    // Slot 3's boundary is 0.6 ms; a read of 0.6042 ms gives 4.2 µs.
    latenessUs[slot] = (now - boundary) * 1000.0;
    static_cast<void>(link::AD());
  }
  Module2::SetRealtime(0);
  Module1::SetTxd(0);
  return latenessUs;
}

// Ceiling division, at least one: 9000 slots need 2 spins, 9001 need 3.
int FloorSpins(int slots) { return (std::max(slots, 1) + kFloorSpinSlots - 1) / kFloorSpinSlots; }

Lateness MeasureFloor(int slots, const std::function<std::vector<double>(int)>& spin) {
  std::vector<double> pooled;
  for (int left = slots; left > 0; left -= kFloorSpinSlots) {
    // Runs before every spin, the first included.
    LetTheRealtimeBudgetRecover();
    const std::vector<double> one = spin(std::min(left, kFloorSpinSlots));
    pooled.insert(pooled.end(), one.begin(), one.end());
  }
  return Summarise(std::move(pooled));
}

std::string VersusFloor(const Lateness& measured, const Lateness& floor) {
  char text[96];
  std::snprintf(text, sizeof text, " p99_9_vs_floor=%.2f max_vs_floor=%.2f",
                Ratio(measured.p99_9Us, floor.p99_9Us), Ratio(measured.maxUs, floor.maxUs));
  return text;
}

}  // namespace valomer::bench
