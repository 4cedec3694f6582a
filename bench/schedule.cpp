// schedule: 11000 slots of 0.2 ms the way a capture takes them (slot i starts at the first
// clock reading at or after 0.2 x i ms after the clock start; the boundaries never move, so
// after an overrun the slots follow back to back), each followed by one conversion on the
// simulated module, under these variants:
//   floor        the plain realtime spin for 0.9 s (4500 slots), shorter than the kernel's
//                budget: the best this machine allows; as many spins as make 11000 slots,
//                pooled, always measured first
//   valomer      Module2 as the capture uses it: SetRealtime(-1), the slack named before each
//                spin (SlackUntil), SetRealtime(0)
//   fifo-spin    the same spin at plain SCHED_FIFO for the whole run, nothing rationed (it
//                runs into the kernel's throttle)
//   normal-spin  the same spin at the class the process has
//   sleep        clock_nanosleep(TIMER_ABSTIME) to each boundary, no spinning
// For each, the lateness of every slot start after its boundary:
//   schedule variant=NAME line_us=X slots=N total_ms=X p50_us=X p99_9_us=X max_us=X
//            stalls_1ms=N steps=N steps_in_conversion=N p99_9_vs_floor=X max_vs_floor=X
// where steps are the realtime ration's steps (moves, class switches, blocks) and
// steps_in_conversion those that fell between a conversion's first and last line call. Then
// the cost of a clock read and of one converter cycle.
//   moves        (only when named) what a ration step costs here: a move of the spinning thread
//                to a CPU that has been idle (cold) and to one where the CPU warmer spins (warm;
//                missed: the warmer did not get there within 5 ms), a switch of class, a block:
//   moves cold_us_p50=X cold_us_max=X warm_us_p50=X warm_us_max=X warm_missed=N
//         class_switch_us=X block_us=X
//
// Usage: schedule [--line-us X] [VARIANT...]   (all but `moves` when none is named; the line
// calls take X microseconds, default 0). SCHED_FIFO needs root or CAP_SYS_NICE; without it the
// realtime variants run at the normal class.

#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "clock_services.h"
#include "converter.h"
#include "cpu_warmer_linux.h"
#include "module1.h"
#include "module2.h"
#include "platform_clock.h"

namespace {

using valomer::bench::Lateness;
using valomer::bench::kSlotMs;
using valomer::bench::LetTheRealtimeBudgetRecover;

constexpr int kSlots = 11000;

using Clock = std::chrono::steady_clock;

class NoPriorityChange final : public valomer::timing::PriorityServices {
 public:
  void SetRealtimeClass(bool) override {}
};

struct Schedule {
  std::vector<double> latenessUs = std::vector<double>(kSlots);
  double totalMs = 0.0;
  std::uint64_t steps = 0;
  std::uint64_t stepsInConversion = 0;
};

// One conversion; a ration step made while it ran is one inside a conversion.
void Convert(const valomer::timing::PriorityServices& priority, Schedule& schedule) {
  const std::uint64_t before = priority.StepsMade();
  static_cast<void>(valomer::link::AD());
  schedule.stepsInConversion += priority.StepsMade() - before;
}

// The capture's loop: name the slack, wait for each boundary on ElapsedMs, convert.
Schedule SpinOnModule2(valomer::timing::PriorityServices& priority) {
  const Module2::ScopedPriorityServices installed = Module2::UsePriorityServices(priority);
  Schedule schedule;
  Module1::SetTxd(1);
  const std::uint64_t stepsBefore = priority.StepsMade();
  Module2::SetRealtime(-1);
  Module2::StartClock();
  for (int slot = 0; slot < kSlots; ++slot) {
    const double boundary = kSlotMs * slot;
    double now = Module2::SlackUntil(boundary);
    while (now < boundary) now = Module2::ElapsedMs();
    schedule.latenessUs[static_cast<std::size_t>(slot)] = (now - boundary) * 1000.0;
    Convert(priority, schedule);
  }
  schedule.totalMs = Module2::ElapsedMs();
  Module2::SetRealtime(0);
  schedule.steps = priority.StepsMade() - stepsBefore;
  Module1::SetTxd(0);
  return schedule;
}

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Schedule SleepToEachBoundary() {
  NoPriorityChange none;
  Schedule schedule;
  Module1::SetTxd(1);
  const std::int64_t start = MonotonicNs();
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::int64_t boundary = start + static_cast<std::int64_t>(slot) * 200'000;
    const timespec until{static_cast<time_t>(boundary / 1'000'000'000),
                         static_cast<long>(boundary % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    schedule.latenessUs[static_cast<std::size_t>(slot)] =
        static_cast<double>(MonotonicNs() - boundary) / 1000.0;
    Convert(none, schedule);
  }
  schedule.totalMs = static_cast<double>(MonotonicNs() - start) / 1e6;
  Module1::SetTxd(0);
  return schedule;
}

void Report(const char* variant, double lineUs, const Schedule& schedule, const Lateness& floor) {
  const Lateness lateness = valomer::bench::Summarise(schedule.latenessUs);
  std::printf(
      "schedule variant=%s line_us=%g slots=%zu total_ms=%.3f p50_us=%.2f p99_9_us=%.2f "
      "max_us=%.2f stalls_1ms=%ld steps=%llu steps_in_conversion=%llu%s\n",
      variant, lineUs, schedule.latenessUs.size(), schedule.totalMs, lateness.p50Us,
      lateness.p99_9Us, lateness.maxUs, lateness.stalls1ms,
      static_cast<unsigned long long>(schedule.steps),
      static_cast<unsigned long long>(schedule.stepsInConversion),
      valomer::bench::VersusFloor(lateness, floor).c_str());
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

void ReportConverterCycle() {
  Module1::SetTxd(1);
  Module2::StartClock();
  volatile float sink = 0.0f;
  const double ns = NsPerCall(20'000, [&] { sink = valomer::link::AD(); });
  Module1::SetTxd(0);
  std::printf("ad_cycle ns=%.0f\n", ns);
  std::fflush(stdout);
}

// ---- What a step costs ------------------------------------------------------------------------

double MicrosOf(void (*step)(int), int argument) {
  const std::int64_t before = MonotonicNs();
  step(argument);
  return static_cast<double>(MonotonicNs() - before) / 1000.0;
}

void PinTo(int cpu) {
  cpu_set_t one{};
  CPU_SET(static_cast<std::size_t>(cpu), &one);
  sched_setaffinity(0, sizeof one, &one);
}

void SpinForUs(std::int64_t us) {
  const std::int64_t end = MonotonicNs() + us * 1000;
  while (MonotonicNs() < end) {
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// A warm move as the capture makes it: the warmer is sent to the target, and the move waits
// for it there, at most as long as a step may be put off (5 ms); a move it had to make
// without the warmer counts as missed.
double WarmMove(valomer::timing::CpuWarmer& warmer, int cpu, int& missed) {
  warmer.Warm(cpu);
  const std::int64_t giveUp = MonotonicNs() + 5'000'000;
  while (!warmer.Ready(cpu) && MonotonicNs() < giveUp) {
  }
  if (!warmer.Ready(cpu)) ++missed;
  const double us = MicrosOf(PinTo, cpu);
  warmer.Release();
  return us;
}

// The thread spins at realtime for 20 ms before each move, so that the CPU it leaves idles,
// and goes back and forth between two CPUs as the capture does: a move to a CPU left idle
// (cold), then two moves to a CPU where the warmer spins (warm); the warmer's targets
// alternate, so half the time it last ran where the thread spins. 30 rounds, some 1.8 s at
// realtime split over the two CPUs.
void ReportStepCosts() {
  cpu_set_t allowed{};
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) cpus.push_back(cpu);
  }
  valomer::bench::PlainFifo fifo;
  fifo.SetRealtimeClass(true);
  if (sched_getscheduler(0) != SCHED_FIFO || cpus.size() < 2) {
    fifo.SetRealtimeClass(false);
    std::printf("moves unavailable: needs SCHED_FIFO and two CPUs\n");
    return;
  }
  valomer::timing::CpuWarmer warmer;
  warmer.Start();
  std::vector<double> cold;
  std::vector<double> warm;
  std::vector<double> classSwitch;
  std::vector<double> block;
  int missed = 0;
  std::size_t here = 0;
  const auto other = [&] { return cpus[here ^= 1]; };
  PinTo(cpus[here]);
  for (int round = 0; round < 30; ++round) {
    SpinForUs(20'000);
    cold.push_back(MicrosOf(PinTo, other()));
    for (int move = 0; move < 2; ++move) {
      SpinForUs(20'000);
      warm.push_back(WarmMove(warmer, other(), missed));
    }
    classSwitch.push_back(MicrosOf(
        [](int) {
          valomer::bench::PlainFifo step;
          step.SetRealtimeClass(false);
          step.SetRealtimeClass(true);
        },
        0) / 2);
    block.push_back(MicrosOf(
        [](int) {
          const timespec pause{0, 20'000};
          nanosleep(&pause, nullptr);
        },
        0));
  }
  warmer.Stop();
  fifo.SetRealtimeClass(false);
  std::printf(
      "moves cold_us_p50=%.1f cold_us_max=%.1f warm_us_p50=%.1f warm_us_max=%.1f warm_missed=%d "
      "class_switch_us=%.1f block_us=%.1f\n",
      Median(cold), *std::max_element(cold.begin(), cold.end()), Median(warm),
      *std::max_element(warm.begin(), warm.end()), missed, Median(classSwitch), Median(block));
  std::fflush(stdout);
}

bool Named(int argc, char** argv, std::string_view variant) {
  for (int i = 1; i < argc; ++i) {
    if (variant == argv[i]) return true;
  }
  return false;
}

bool Selected(int argc, char** argv, std::string_view variant) {
  return argc <= 1 || Named(argc, argv, variant);
}

}  // namespace

int main(int argc, char** argv) {
  const double lineUs = valomer::bench::TakeLineUs(argc, argv);
  if (Named(argc, argv, "moves")) {
    ReportStepCosts();
    if (argc == 2) return 0;
    LetTheRealtimeBudgetRecover();
  }
  // The converter is the simulated one on COM1, set here before any open, so that nothing can
  // reach a real device.
  setenv("VALOMER_COM1", valomer::bench::SimulatedSpec(lineUs).c_str(), 1);
  setenv("VALOMER_COM2", "/nonexistent/COM2", 1);
  if (Module1::OpenPort("COM1") == 0) {
    std::printf("schedule unavailable: the simulated port did not open\n");
    return 1;
  }
  const Lateness floor = valomer::bench::MeasureFloor(kSlots);
  NoPriorityChange noChange;
  valomer::bench::PlainFifo plainFifo;
  const auto run = [&](const char* variant, auto measure) {
    if (!Selected(argc, argv, variant)) return;
    LetTheRealtimeBudgetRecover();
    Report(variant, lineUs, measure(), floor);
  };
  std::printf(
      "schedule variant=floor line_us=%g spins=%d slots=%d p50_us=%.2f p99_9_us=%.2f max_us=%.2f "
      "stalls_1ms=%ld\n",
      lineUs, valomer::bench::FloorSpins(kSlots), kSlots, floor.p50Us, floor.p99_9Us, floor.maxUs, floor.stalls1ms);
  std::fflush(stdout);
  run("valomer", [] { return SpinOnModule2(valomer::timing::DefaultPriority()); });
  run("fifo-spin", [&] { return SpinOnModule2(plainFifo); });
  run("normal-spin", [&] { return SpinOnModule2(noChange); });
  run("sleep", [] { return SleepToEachBoundary(); });
  ReportClockRead();
  ReportConverterCycle();
  Module1::ClosePort();
  return 0;
}
