// schedule: 11000 slots of 0.2 ms, spun on the clock the way a capture does (slot i starts at
// the first clock reading at or after 0.2 x i ms after the clock start; the boundaries never
// move, so after an overrun the slots follow back to back), under four variants:
//   valomer      Module2 as the capture uses it: SetRealtime(-1), spin on ElapsedMs, SetRealtime(0)
//   fifo-spin    the same spin at plain SCHED_FIFO for the whole run, nothing rationed
//   normal-spin  the same spin at the class the process has
//   sleep        clock_nanosleep(TIMER_ABSTIME) to each boundary, no spinning
// For each, the lateness of every slot start after its boundary:
//   schedule variant=NAME slots=11000 total_ms=X p50_us=X p99_9_us=X max_us=X stalls_1ms=N
// and then the cost of a clock read and of one converter cycle on the simulated module.
//
// Usage: schedule [VARIANT...]   (all four when none is named). SCHED_FIFO needs root or
// CAP_SYS_NICE; without it the realtime variants run at the normal class.

#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "clock_services.h"
#include "converter.h"
#include "module1.h"
#include "module2.h"
#include "platform_clock.h"

namespace {

constexpr int kSlots = 11000;
constexpr double kSlotMs = 0.2;
constexpr double kStallUs = 1000.0;
constexpr int kRealtimeBelowMax = 19;  // the priority the Linux realtime class takes

using Clock = std::chrono::steady_clock;

// SCHED_FIFO for the bench's one thread, with nothing rationed.
class PlainFifo final : public valomer::timing::PriorityServices {
 public:
  void SetRealtimeClass(bool on) override {
    sched_param param{};
    param.sched_priority = on ? sched_get_priority_max(SCHED_FIFO) - kRealtimeBelowMax : 0;
    sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &param);
  }
};

class NoPriorityChange final : public valomer::timing::PriorityServices {
 public:
  void SetRealtimeClass(bool) override {}
};

struct Schedule {
  std::vector<double> latenessUs = std::vector<double>(kSlots);
  double totalMs = 0.0;
};

// The capture's loop without the conversions: wait for each boundary on ElapsedMs.
Schedule SpinOnModule2(valomer::timing::PriorityServices& priority) {
  auto& previous = Module2::UsePriorityServices(priority);
  Schedule schedule;
  Module2::SetRealtime(-1);
  Module2::StartClock();
  double now = 0.0;
  for (int slot = 0; slot < kSlots; ++slot) {
    const double boundary = kSlotMs * slot;
    do {
      now = Module2::ElapsedMs();
    } while (now < boundary);
    schedule.latenessUs[static_cast<std::size_t>(slot)] = (now - boundary) * 1000.0;
  }
  schedule.totalMs = Module2::ElapsedMs();
  Module2::SetRealtime(0);
  Module2::UsePriorityServices(previous);
  return schedule;
}

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Schedule SleepToEachBoundary() {
  Schedule schedule;
  const std::int64_t start = MonotonicNs();
  std::int64_t now = start;
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::int64_t boundary = start + static_cast<std::int64_t>(slot) * 200'000;
    const timespec until{static_cast<time_t>(boundary / 1'000'000'000),
                         static_cast<long>(boundary % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    now = MonotonicNs();
    schedule.latenessUs[static_cast<std::size_t>(slot)] =
        static_cast<double>(now - boundary) / 1000.0;
  }
  schedule.totalMs = static_cast<double>(MonotonicNs() - start) / 1e6;
  return schedule;
}

double Quantile(const std::vector<double>& sorted, double q) {
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void Report(const char* variant, const Schedule& schedule) {
  std::vector<double> sorted = schedule.latenessUs;
  std::sort(sorted.begin(), sorted.end());
  const auto stalls =
      std::count_if(sorted.begin(), sorted.end(), [](double us) { return us >= kStallUs; });
  std::printf(
      "schedule variant=%s slots=%d total_ms=%.3f p50_us=%.2f p99_9_us=%.2f "
      "max_us=%.2f stalls_1ms=%ld\n",
      variant, kSlots, schedule.totalMs, Quantile(sorted, 0.5), Quantile(sorted, 0.999),
      sorted.back(), static_cast<long>(stalls));
  std::fflush(stdout);
}

// Average cost of `calls` calls of `call`, in nanoseconds.
template <typename Call>
double NsPerCall(int calls, Call call) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
  return spent.count() / calls;
}

// One clock read, at the normal class and while the realtime class is on (where the Linux
// class polls its ration on every read).
void ReportClockRead() {
  volatile double sink = 0.0;
  const auto read = [&] { sink = Module2::ElapsedMs(); };
  Module2::StartClock();
  const double normalNs = NsPerCall(2'000'000, read);
  Module2::SetRealtime(-1);
  const double realtimeNs = NsPerCall(2'000'000, read);
  Module2::SetRealtime(0);
  std::printf("elapsed_ms ns=%.1f realtime_ns=%.1f\n", normalNs, realtimeNs);
  std::fflush(stdout);
}

// One conversion cycle on the simulated module. The port variables are set here, before any
// open, so that nothing can reach a real device.
void ReportConverterCycle() {
  setenv("VALOMER_COM1", "sim", 1);
  setenv("VALOMER_COM2", "/nonexistent/COM2", 1);
  if (Module1::OpenPort("COM1") == 0) {
    std::printf("ad_cycle unavailable: the simulated port did not open\n");
    return;
  }
  Module1::SetTxd(1);
  Module2::StartClock();
  volatile float sink = 0.0f;
  const double ns = NsPerCall(20'000, [&] { sink = valomer::link::AD(); });
  Module1::SetTxd(0);
  Module1::ClosePort();
  std::printf("ad_cycle ns=%.0f\n", ns);
  std::fflush(stdout);
}

bool Selected(int argc, char** argv, std::string_view variant) {
  if (argc <= 1) return true;
  for (int i = 1; i < argc; ++i) {
    if (variant == argv[i]) return true;
  }
  return false;
}

// The kernel counts realtime time per period (1 s by default); a pause of more than one
// period between variants lets the count drain, so that no variant pays for the one before.
void LetTheRealtimeBudgetRecover() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

}  // namespace

int main(int argc, char** argv) {
  PlainFifo plainFifo;
  NoPriorityChange noChange;
  bool first = true;
  const auto run = [&](const char* variant, auto measure) {
    if (!Selected(argc, argv, variant)) return;
    if (!first) LetTheRealtimeBudgetRecover();
    first = false;
    Report(variant, measure());
  };
  run("valomer", [] { return SpinOnModule2(valomer::timing::DefaultPriority()); });
  run("fifo-spin", [&] { return SpinOnModule2(plainFifo); });
  run("normal-spin", [&] { return SpinOnModule2(noChange); });
  run("sleep", [] { return SleepToEachBoundary(); });
  ReportClockRead();
  ReportConverterCycle();
  return 0;
}
