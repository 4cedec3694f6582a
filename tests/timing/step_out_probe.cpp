// step_out_probe: the Linux priority backend as a capture drives it (the realtime class, slots
// of 0.2 ms whose slack is named and spun out, then 50 us of work), watching the class of the
// spinning thread after every slot, for a test that runs it unprivileged on one CPU beside the
// real RealtimeKit (system_realtime_kit.sh). It spins until the thread has come back to the
// realtime class `--regains N` times after leaving it (default 2), or for `--give-up-ms MS`
// (default 3000) at most, then prints "key=value" lines:
//   places=N         CPUs the ration moves between (1 on one CPU)
//   outcome=N        LastRealtimeOutcome (RealtimeOutcome as a number) at the end of the run
//   realtime_first=0|1   the thread was at realtime right after the request
//   step_outs=N      times it was seen leave the realtime class
//   regains=N        times it was seen back at realtime after leaving it
//   rationed=0|1     the ration still ran at the end of the spin
//   policy_after=N   the thread's policy after the run (0: SCHED_OTHER)
//   nice_out=N       the thread's nice value out of the class (99: never seen out)
//   longest_step_in_us=N the longest slack in which the ration stepped back in (sending the
//                    request again), in microseconds

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "priority_linux.h"

namespace {

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool AtRealtime() {
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace

int main(int argc, char** argv) {
  long regainsWanted = 2;
  long giveUpMs = 3000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--regains") == 0) regainsWanted = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--give-up-ms") == 0) giveUpMs = std::atol(argv[i + 1]);
  }

  valomer::timing::LinuxPriority priority;
  priority.SetRealtimeClass(true);
  bool realtime = AtRealtime();
  const bool realtimeFirst = realtime;
  long stepOuts = 0;
  long regains = 0;
  const std::int64_t giveUp = MonotonicNs() + giveUpMs * 1'000'000;
  std::int64_t longestStepNs = 0;
  int niceOut = 99;
  while (regains < regainsWanted && MonotonicNs() < giveUp && priority.Ration().Wanted()) {
    const std::uint64_t stepsBefore = priority.StepsMade();
    const bool rationedInBefore = priority.Ration().AtRealtime();
    const std::int64_t slackAt = MonotonicNs();
    priority.OnSlack(150'000);
    const bool steppedIn = !rationedInBefore && priority.Ration().AtRealtime();
    if (priority.StepsMade() != stepsBefore && steppedIn) {
      longestStepNs = std::max(longestStepNs, MonotonicNs() - slackAt);
    }
    for (const std::int64_t spinNs : {150'000, 50'000}) {
      const std::int64_t until = MonotonicNs() + spinNs;
      while (MonotonicNs() < until) priority.OnClockRead();
    }
    const bool now = AtRealtime();
    if (realtime && !now) {
      ++stepOuts;
      niceOut = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }
    if (!realtime && now && stepOuts > 0) ++regains;
    realtime = now;
  }
  const bool rationed = priority.Ration().Wanted();
  priority.SetRealtimeClass(false);

  std::printf("places=%d\noutcome=%d\nrealtime_first=%d\nstep_outs=%ld\nregains=%ld\n"
              "rationed=%d\npolicy_after=%d\nlongest_step_in_us=%lld\nnice_out=%d\n",
              priority.Ration().Places(), static_cast<int>(priority.LastRealtimeOutcome()),
              realtimeFirst ? 1 : 0, stepOuts, regains, rationed ? 1 : 0,
              sched_getscheduler(0) & ~SCHED_RESET_ON_FORK,
              static_cast<long long>(longestStepNs / 1000), niceOut);
  return 0;
}
