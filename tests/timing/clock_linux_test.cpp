// The real Linux clock and priority backend. The realtime tests need SCHED_FIFO to be granted
// (root or CAP_SYS_NICE); where it is not, they skip. Each spends at most a few tens of
// milliseconds at realtime.

#include "counter_linux.h"
#include "priority_linux.h"
#include "thread_classes_linux.h"
#include "realtime_probe.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using valomer::timing::LinuxPriority;
using valomer::timing::MonotonicCounter;
using valomer::timing::ParseProcInteger;
using valomer::timing::ReadSystemRealtimeLimits;
using valomer::timing::RealtimeLimits;

constexpr std::int64_t kMsNs = 1'000'000;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

int Policy(pid_t tid) { return sched_getscheduler(tid); }

int Nice(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

std::vector<pid_t> ThreadsOfThisProcess() {
  std::vector<pid_t> tids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tids;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  closedir(dir);
  return tids;
}

using valomer::timing::testing::RealtimeIsGranted;

// The system's limits with a budget small enough to be spent within a test.
RealtimeLimits ShortBudget(std::int64_t runtimeUs, std::int64_t periodUs) {
  RealtimeLimits limits = ReadSystemRealtimeLimits();
  limits.runtimeUs = runtimeUs;
  limits.periodUs = periodUs;
  limits.burstUs = -1;
  return limits;
}

// A thread that only waits, to show that the class covers threads other than the caller.
class WaitingThread {
 public:
  WaitingThread()
      : thread_([this] {
          tid_.set_value(gettid());
          release_.get_future().wait();
        }) {}
  ~WaitingThread() {
    release_.set_value();
    thread_.join();
  }
  pid_t Tid() { return tidFuture_.get(); }

 private:
  std::promise<pid_t> tid_;
  std::future<pid_t> tidFuture_ = tid_.get_future();
  std::promise<void> release_;
  std::thread thread_;
};

TEST(ParseProcInteger, ReadsWhatTheKernelWritesAndNothingElse) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"950000\n", 950000},    {"-1\n", -1},
      {"1000000", 1000000},    {"", std::nullopt},
      {"\n", std::nullopt},    {"abc\n", std::nullopt},
      {"95x\n", std::nullopt}, {"99999999999999999999\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProcInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(MonotonicCounter, CountsNanosecondsOfTheMonotonicClock) {
  MonotonicCounter counter;
  EXPECT_EQ(counter.Frequency(), 1'000'000'000u);
  const std::int64_t before = MonotonicNs();
  const auto value = static_cast<std::int64_t>(counter.Counter());
  const std::int64_t after = MonotonicNs();
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
}

TEST(LinuxPriority, RealtimeCoversEveryThreadAndNormalPutsThemBack) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  WaitingThread other;
  const pid_t otherTid = other.Tid();
  const pid_t self = gettid();
  const int niceBefore = Nice(self);
  cpu_set_t cpusBefore{};
  sched_getaffinity(0, sizeof cpusBefore, &cpusBefore);

  const std::size_t threadsBefore = ThreadsOfThisProcess().size();

  LinuxPriority priority;
  priority.SetRealtimeClass(true);
  // The CPU warmer, when there is one, keeps the idle class: it must never compete.
  const pid_t warmer = priority.Warmer().Tid();
  for (const pid_t tid : ThreadsOfThisProcess()) {
    EXPECT_EQ(Policy(tid), tid == warmer ? SCHED_IDLE : SCHED_FIFO) << tid;
  }
  EXPECT_EQ(Policy(otherTid), SCHED_FIFO);
  sched_param param{};
  sched_getparam(self, &param);
  EXPECT_GT(param.sched_priority, sched_get_priority_min(SCHED_FIFO));
  EXPECT_LT(param.sched_priority, sched_get_priority_max(SCHED_FIFO));

  priority.SetRealtimeClass(false);
  for (const pid_t tid : ThreadsOfThisProcess()) EXPECT_EQ(Policy(tid), SCHED_OTHER) << tid;
  EXPECT_EQ(ThreadsOfThisProcess().size(), threadsBefore) << "no helper thread is left running";
  EXPECT_EQ(Nice(self), niceBefore);
  cpu_set_t cpusAfter{};
  sched_getaffinity(0, sizeof cpusAfter, &cpusAfter);
  EXPECT_TRUE(CPU_EQUAL(&cpusBefore, &cpusAfter)) << "the CPUs the caller may use are put back";
}

// One CPU and a budget of 30 ms in every 40 ms: the ration steps out after some 10 ms at
// realtime and in again some 20 ms later, while the caller spins on the clock.
TEST(LinuxPriority, StepsOutOfTheBudgetAndBackInWhileTheCallerSpins) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  const pid_t self = gettid();
  const int niceBefore = Nice(self);
  LinuxPriority priority(ShortBudget(30'000, 40'000), 1);

  priority.SetRealtimeClass(true);
  std::vector<int> policies{Policy(self)};
  int lowestNiceOutside = niceBefore;
  const std::int64_t giveUp = MonotonicNs() + 500 * kMsNs;  // only if the machine stalls badly
  while (policies.size() < 3 && MonotonicNs() < giveUp) {
    priority.OnClockRead();
    const int policy = Policy(self);
    if (policy != policies.back()) policies.push_back(policy);
    if (policy == SCHED_OTHER) lowestNiceOutside = std::min(lowestNiceOutside, Nice(self));
  }
  priority.SetRealtimeClass(false);

  EXPECT_EQ(policies, (std::vector<int>{SCHED_FIFO, SCHED_OTHER, SCHED_FIFO}));
  EXPECT_LT(lowestNiceOutside, niceBefore) << "spinning out of the class at a lowered nice";
  EXPECT_EQ(Policy(self), SCHED_OTHER);
  EXPECT_EQ(Nice(self), niceBefore);
}

// Two CPUs and a budget of 57 ms in every 60 ms: each CPU's credit refills while the thread
// spins on the other, so after some 25 ms it moves, still at realtime.
TEST(LinuxPriority, HopsToAnotherCpuWithoutLeavingTheRealtimeClass) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  cpu_set_t cpusBefore{};
  sched_getaffinity(0, sizeof cpusBefore, &cpusBefore);
  if (CPU_COUNT(&cpusBefore) < 2) GTEST_SKIP() << "one CPU only";
  LinuxPriority priority(ShortBudget(57'000, 60'000), 2);
  ASSERT_EQ(priority.Ration().Places(), 2);

  priority.SetRealtimeClass(true);
  std::vector<int> cpus{sched_getcpu()};
  std::vector<int> policies{Policy(0)};
  const std::int64_t giveUp = MonotonicNs() + 500 * kMsNs;  // only if the machine stalls badly
  while (cpus.size() < 2 && MonotonicNs() < giveUp) {
    priority.OnClockRead();
    if (sched_getcpu() != cpus.back()) cpus.push_back(sched_getcpu());
    if (Policy(0) != policies.back()) policies.push_back(Policy(0));
  }
  priority.SetRealtimeClass(false);

  EXPECT_EQ(cpus.size(), 2u);
  EXPECT_EQ(policies, std::vector<int>{SCHED_FIFO});
  cpu_set_t cpusAfter{};
  sched_getaffinity(0, sizeof cpusAfter, &cpusAfter);
  EXPECT_TRUE(CPU_EQUAL(&cpusBefore, &cpusAfter));
}

// A capture's pattern: each slot names its slack of 150 us, spins it out on the clock, then
// works for 50 us reading the clock as a conversion's start pulse does. With two CPUs and a
// budget of 57 ms in every 60 ms the thread moves after some 25 ms: only ever at a slack, on
// a CPU the warmer keeps awake. Ended wherever it is, the run puts back the CPUs the caller
// may use, its nice value and its class, and leaves no helper thread behind.
TEST(LinuxPriority, WithItsSlackNamedMovesOnlyThereAndEndsAsItBegan) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  cpu_set_t cpusBefore{};
  sched_getaffinity(0, sizeof cpusBefore, &cpusBefore);
  if (CPU_COUNT(&cpusBefore) < 2) GTEST_SKIP() << "one CPU only";
  const pid_t self = gettid();
  const int niceBefore = Nice(self);
  const std::size_t threadsBefore = ThreadsOfThisProcess().size();
  LinuxPriority priority(ShortBudget(57'000, 60'000), 2);

  priority.SetRealtimeClass(true);
  EXPECT_TRUE(priority.Warmer().Running());
  std::vector<int> cpus{sched_getcpu()};
  std::uint64_t stepsAtSlack = 0;
  std::uint64_t stepsElsewhere = 0;
  std::int64_t longestSlotNs = 0;
  const std::int64_t giveUp = MonotonicNs() + 500 * kMsNs;  // only if the machine stalls badly
  while (cpus.size() < 3 && MonotonicNs() < giveUp) {
    const std::int64_t slotStart = MonotonicNs();
    std::uint64_t before = priority.StepsMade();
    priority.OnSlack(150'000);
    stepsAtSlack += priority.StepsMade() - before;
    before = priority.StepsMade();
    for (const std::int64_t spin : {150'000, 50'000}) {
      const std::int64_t end = MonotonicNs() + spin;
      while (MonotonicNs() < end) priority.OnClockRead();
    }
    stepsElsewhere += priority.StepsMade() - before;
    longestSlotNs = std::max(longestSlotNs, MonotonicNs() - slotStart);
    if (sched_getcpu() != cpus.back()) cpus.push_back(sched_getcpu());
  }
  priority.SetRealtimeClass(false);

  cpu_set_t cpusAfter{};
  sched_getaffinity(0, sizeof cpusAfter, &cpusAfter);
  EXPECT_TRUE(CPU_EQUAL(&cpusBefore, &cpusAfter));
  EXPECT_EQ(Nice(self), niceBefore);
  EXPECT_EQ(Policy(self), SCHED_OTHER);
  EXPECT_FALSE(priority.Warmer().Running());
  EXPECT_EQ(ThreadsOfThisProcess().size(), threadsBefore);
  // The slack words count only while they come often: a slot that took longer than their
  // lapse means the thread was held off its CPU (a busy host stalls a virtual CPU, long
  // interrupts), and a step made at a clock read after that is by design.
  if (longestSlotNs >= valomer::timing::kSlackWordLapseNs) {
    GTEST_SKIP() << "the realtime thread was held off its CPU for " << longestSlotNs / 1000
                 << " us in one slot, longer than the slack words' lapse: the machine is too "
                    "busy to show where the steps fall";
  }
  EXPECT_EQ(cpus.size(), 3u);
  EXPECT_GE(stepsAtSlack, 2u);
  EXPECT_EQ(stepsElsewhere, 0u);
}

void SpinMs(LinuxPriority* priority, std::int64_t ms) {
  const std::int64_t end = MonotonicNs() + ms * kMsNs;
  while (MonotonicNs() < end) {
    if (priority != nullptr) priority->OnClockRead();
  }
}

// In a child process: RLIMIT_RTTIME of 20 ms (SIGKILL at 30 ms), then 45 ms of spinning.
void SpinPastTheRealtimeTimeLimit(bool rationed) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const rlimit rttime{20'000, 30'000};
  setrlimit(RLIMIT_RTTIME, &rttime);
  if (rationed) {
    LinuxPriority priority;  // reads the limit
    priority.SetRealtimeClass(true);
    SpinMs(&priority, 45);
    priority.SetRealtimeClass(false);
  } else {
    sched_param param{};
    param.sched_priority = 1;
    sched_setscheduler(0, SCHED_FIFO, &param);
    SpinMs(nullptr, 45);
  }
  std::_Exit(0);
}

TEST(LinuxPriorityDeathTest, ASpinLongerThanTheRealtimeTimeLimitIsNotKilled) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The premise: here the limit is enforced on a plain realtime spin.
  EXPECT_EXIT(SpinPastTheRealtimeTimeLimit(false), ::testing::KilledBySignal(SIGXCPU), "");
  EXPECT_EXIT(SpinPastTheRealtimeTimeLimit(true), ::testing::ExitedWithCode(0), "");
}

// In a child process without CAP_SYS_NICE and with no RLIMIT_RTPRIO, and no system bus on
// which to find RealtimeKit: the request is refused, and the backend goes on at the normal
// class.
void AskForRealtimeWithoutThePrivilege() {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
  const rlimit noRtprio{0, 0};
  setrlimit(RLIMIT_RTPRIO, &noRtprio);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  syscall(SYS_capget, &header, caps);
  caps[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  syscall(SYS_capset, &header, caps);

  LinuxPriority priority;
  priority.SetRealtimeClass(true);
  SpinMs(&priority, 5);
  const bool stillNormal = Policy(0) == SCHED_OTHER && !priority.Ration().Wanted() &&
                           priority.LastRealtimeOutcome() ==
                               valomer::timing::RealtimeOutcome::NoRealtimeKit;
  priority.SetRealtimeClass(false);
  std::_Exit(stillNormal ? 0 : 1);
}

TEST(LinuxPriorityDeathTest, ARefusedRealtimeClassLeavesTheRunAtTheNormalClass) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AskForRealtimeWithoutThePrivilege(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
