// The CPU warmer on the real scheduler. It needs SCHED_FIFO (root or CAP_SYS_NICE) and two
// CPUs; where either is missing it skips. It spends at most a tenth of a second at realtime.

#include "cpu_warmer_linux.h"
#include "realtime_probe.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using valomer::timing::CpuWarmer;
using valomer::timing::testing::RealtimeIsGranted;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::vector<int> AllowedCpus() {
  cpu_set_t allowed{};
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

void PinTo(int cpu) {
  cpu_set_t one{};
  CPU_SET(static_cast<std::size_t>(cpu), &one);
  sched_setaffinity(0, sizeof one, &one);
}

void SetFifo(bool on) {
  sched_param param{};
  param.sched_priority = on ? 1 : 0;
  sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &param);
}

// Spins until the helper is ready on `cpu` or `ms` have passed; whether it got there.
bool SpinUntilReady(const CpuWarmer& warmer, int cpu, std::int64_t ms) {
  const std::int64_t giveUp = MonotonicNs() + ms * 1'000'000;
  while (!warmer.Ready(cpu)) {
    if (MonotonicNs() > giveUp) return false;
  }
  return true;
}

// The CPU time each CPU spent on work (anything but idle) and in all, in clock ticks, from
// /proc/stat; empty where it cannot be read.
std::map<int, std::pair<long long, long long>> CpuTimes() {
  std::map<int, std::pair<long long, long long>> times;
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);) {
    int cpu = 0;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
              steal = 0;
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &user,
                    &nice, &system, &idle, &iowait, &irq, &softirq, &steal) != 9) {
      continue;
    }
    const long long work = user + nice + system + irq + softirq + steal;
    times[cpu] = {work, work + idle + iowait};
  }
  return times;
}

// The share of `cpu` that went to other work (this test's threads sleep meanwhile) over a
// fifth of a second, in percent; -1 where it cannot be read.
int BusyPercent(int cpu) {
  const auto before = CpuTimes();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto after = CpuTimes();
  if (before.count(cpu) == 0 || after.count(cpu) == 0) return -1;
  const long long work = after.at(cpu).first - before.at(cpu).first;
  const long long all = after.at(cpu).second - before.at(cpu).second;
  return all > 0 ? static_cast<int>(work * 100 / all) : -1;
}

// A capture's moves go back and forth between two CPUs, so each time the helper is sent to
// warm one, it last ran on the other: the one the realtime thread spins on now. Woken there, a
// thread of the idle class would wait behind the realtime thread for good; it must reach the
// target all the same, every time. That holds where the target is idle: on a CPU busy with
// other work the helper, at the idle class, gives way to that work (and a busy CPU needs no
// warming), so a miss there skips the test instead of failing it.
TEST(CpuWarmer, ReachesItsTargetWhileARealtimeThreadHoldsTheCpuItLastRanOn) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  const std::vector<int> cpus = AllowedCpus();
  if (cpus.size() < 2) GTEST_SKIP() << "one CPU only";
  cpu_set_t callerCpus{};
  sched_getaffinity(0, sizeof callerCpus, &callerCpus);

  CpuWarmer warmer;
  ASSERT_TRUE(warmer.Start());
  std::vector<bool> reached;
  SetFifo(true);
  for (int move = 0; move < 4; ++move) {
    const int here = cpus[static_cast<std::size_t>(move % 2)];
    const int there = cpus[static_cast<std::size_t>((move + 1) % 2)];
    PinTo(here);
    warmer.Warm(there);
    // Far longer than a wake takes: only a helper stuck behind this thread misses it.
    reached.push_back(SpinUntilReady(warmer, there, 20));
    warmer.Release();
  }
  SetFifo(false);
  sched_setaffinity(0, sizeof callerCpus, &callerCpus);
  warmer.Stop();

  for (std::size_t move = 0; move < reached.size(); ++move) {
    if (reached[move]) continue;
    const int there = cpus[(move + 1) % 2];
    const int busy = BusyPercent(there);
    if (busy >= 25) {
      GTEST_SKIP() << "CPU " << there << " is busy with other work (" << busy
                   << " % of 200 ms): the warmer, at the idle class, gives way to it there, "
                      "so this needs an idle machine";
    }
  }
  EXPECT_EQ(reached, std::vector<bool>(4, true));
}

}  // namespace
