// The realtime ration, driven with made-up times and judged by a model of the kernel's
// realtime accounting: whatever it decides must never get a spinning thread throttled, and
// must still keep it at realtime for most of the time.

#include "realtime_ration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using valomer::timing::PlanRation;
using valomer::timing::RationStep;
using valomer::timing::RealtimeLimits;
using valomer::timing::RealtimeRation;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;

struct Interval {
  std::int64_t from;
  std::int64_t to;
};

// What a thread that spins and polls the ration all the time spent at realtime.
struct Trace {
  std::vector<Interval> realtime;
  std::int64_t longestWithoutBlockNs = 0;  // realtime time between two blocks, at most
  std::vector<RationStep> steps;
};

// One run of the capture: realtime wanted over [from, to).
struct CaptureRun {
  std::int64_t from;
  std::int64_t to;
};

// Polls the ration every `pollNs` of true time through a coarse clock of `grainNs` (it shows
// the last multiple of the grain, like CLOCK_MONOTONIC_COARSE), over the given runs.
Trace Spin(RealtimeRation& ration, const std::vector<CaptureRun>& runs, std::int64_t pollNs,
           std::int64_t grainNs) {
  const auto coarse = [&](std::int64_t t) { return grainNs > 0 ? t / grainNs * grainNs : t; };
  Trace trace;
  std::int64_t sinceBlock = 0;
  std::int64_t enteredAt = 0;
  bool atRealtime = false;
  const auto apply = [&](RationStep step, std::int64_t t) {
    if (step != RationStep::None) trace.steps.push_back(step);
    if (step == RationStep::StepIn && !atRealtime) {
      atRealtime = true;
      enteredAt = t;
    } else if (step == RationStep::StepOut && atRealtime) {
      atRealtime = false;
      trace.realtime.push_back({enteredAt, t});
    } else if (step == RationStep::Block) {
      sinceBlock = 0;
    }
  };
  for (const CaptureRun& run : runs) {
    apply(ration.Start(coarse(run.from)), run.from);
    for (std::int64_t t = run.from; t < run.to; t += pollNs) {
      const std::int64_t next = std::min(t + pollNs, run.to);
      if (atRealtime) {
        sinceBlock += next - t;
        trace.longestWithoutBlockNs = std::max(trace.longestWithoutBlockNs, sinceBlock);
      }
      apply(ration.Poll(coarse(next)), next);
    }
    ration.Stop(coarse(run.to));
    if (atRealtime) trace.realtime.push_back({enteredAt, run.to});
    atRealtime = false;
  }
  return trace;
}

std::int64_t RealtimeWithin(const std::vector<Interval>& realtime, std::int64_t from,
                            std::int64_t to) {
  std::int64_t sum = 0;
  for (const Interval& i : realtime) sum += std::max<std::int64_t>(0, std::min(to, i.to) - std::max(from, i.from));
  return sum;
}

// The most realtime time in any window of the given length (windows that start where a
// stretch starts are the worst ones).
std::int64_t MostRealtimeInAnyWindow(const std::vector<Interval>& realtime, std::int64_t length) {
  std::int64_t most = 0;
  for (const Interval& i : realtime) most = std::max(most, RealtimeWithin(realtime, i.from, i.from + length));
  return most;
}

// The kernel's accounting: rt_time grows with the realtime time and drops by the runtime at
// every period tick (ticks at phase + k x period); realtime threads stop once rt_time passes
// the runtime. Returns whether that ever happens.
bool KernelWouldThrottle(const std::vector<Interval>& realtime, std::int64_t runtimeNs,
                         std::int64_t periodNs, std::int64_t phaseNs, std::int64_t endNs) {
  std::int64_t rtTime = 0;
  std::int64_t tickFrom = phaseNs - periodNs;
  for (std::int64_t tick = phaseNs; tickFrom < endNs; tickFrom = tick, tick += periodNs) {
    rtTime += RealtimeWithin(realtime, tickFrom, tick);
    if (rtTime > runtimeNs) return true;
    rtTime = std::max<std::int64_t>(0, rtTime - runtimeNs);
  }
  return false;
}

std::int64_t TotalRealtime(const std::vector<Interval>& realtime) {
  return RealtimeWithin(realtime, 0, std::numeric_limits<std::int64_t>::max());
}

struct BudgetCase {
  std::string name;
  RealtimeLimits limits;
  std::vector<CaptureRun> runs;
  std::int64_t pollNs;
};

std::vector<CaptureRun> OneRun(std::int64_t length) { return {{kSecond, kSecond + length}}; }

// Capture runs one after another with short pauses: the credit used in one run must count in
// the next.
std::vector<CaptureRun> BackToBackRuns(int count, std::int64_t length, std::int64_t pause) {
  std::vector<CaptureRun> runs;
  for (std::int64_t at = kSecond; count-- > 0; at += length + pause) runs.push_back({at, at + length});
  return runs;
}

TEST(RealtimeRation, StaysWellInsideTheKernelBudgetYetMostlyAtRealtime) {
  const std::vector<BudgetCase> cases = {
      {"default budget, fine polling", {950'000, 1'000'000, -1, 4 * kMs}, OneRun(6 * kSecond), 20'000},
      {"default budget, polls a grain apart", {950'000, 1'000'000, -1, 4 * kMs}, OneRun(6 * kSecond), 4 * kMs},
      {"default budget, 1 ms grain", {950'000, 1'000'000, -1, kMs}, OneRun(6 * kSecond), 50'000},
      {"half the time", {500'000, 1'000'000, -1, 4 * kMs}, OneRun(6 * kSecond), 20'000},
      {"short period", {95'000, 100'000, -1, 4 * kMs}, OneRun(3 * kSecond), 20'000},
      {"long period", {9'500'000, 10'000'000, -1, 4 * kMs}, OneRun(40 * kSecond), 200'000},
      {"2.2 s records back to back", {950'000, 1'000'000, -1, 4 * kMs}, BackToBackRuns(5, 2200 * kMs, 5 * kMs), 20'000},
      {"short records back to back", {950'000, 1'000'000, -1, 4 * kMs}, BackToBackRuns(40, 110 * kMs, kMs), 20'000},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    RealtimeRation ration(PlanRation(c.limits));
    const Trace trace = Spin(ration, c.runs, c.pollNs, c.limits.clockGrainNs);

    const std::int64_t runtimeNs = c.limits.runtimeUs * 1000;
    const std::int64_t periodNs = c.limits.periodUs * 1000;
    EXPECT_LE(MostRealtimeInAnyWindow(trace.realtime, periodNs), runtimeNs * 8 / 10);
    for (const std::int64_t phase : {std::int64_t{0}, periodNs / 3, periodNs / 2, periodNs - kMs}) {
      EXPECT_FALSE(KernelWouldThrottle(trace.realtime, runtimeNs, periodNs, phase, c.runs.back().to + periodNs))
          << "phase " << phase;
    }
    std::int64_t wanted = 0;
    for (const CaptureRun& run : c.runs) wanted += run.to - run.from;
    // Most of what the budget allows is used (at least half): a ration that never stepped in
    // would pass the checks above.
    EXPECT_GE(TotalRealtime(trace.realtime) * periodNs, wanted * runtimeNs / 2);
  }
}

TEST(RealtimeRation, WithoutAKernelBudgetStaysAtRealtimeThroughout) {
  for (const RealtimeLimits& limits : {RealtimeLimits{-1, 1'000'000, -1, 4 * kMs},
                                       RealtimeLimits{1'000'000, 1'000'000, -1, 4 * kMs}}) {
    SCOPED_TRACE(limits.runtimeUs);
    RealtimeRation ration(PlanRation(limits));
    const Trace trace = Spin(ration, OneRun(10 * kSecond), 100'000, limits.clockGrainNs);
    EXPECT_EQ(trace.steps, std::vector<RationStep>{RationStep::StepIn});
  }
}

TEST(RealtimeRation, ABudgetTooSmallToSpinInGivesNoRealtimeAtAll) {
  const struct {
    const char* name;
    RealtimeLimits limits;
  } cases[] = {
      {"no runtime", {0, 1'000'000, -1, 4 * kMs}},
      {"less than a clock grain", {1'000, 1'000'000, -1, 4 * kMs}},
      {"RLIMIT_RTTIME of 2 ms", {-1, 1'000'000, 2'000, 4 * kMs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RealtimeRation ration(PlanRation(c.limits));
    EXPECT_EQ(ration.Start(kSecond), RationStep::None);
    EXPECT_FALSE(ration.Wanted());
    EXPECT_EQ(ration.Poll(2 * kSecond), RationStep::None);
  }
}

// RLIMIT_RTTIME counts realtime time since the thread last blocked, and stepping out of the
// class does not restart it: the blocks must come in time across the stretches too.
TEST(RealtimeRation, BlocksWellBeforeTheRealtimeTimeLimit) {
  const struct {
    const char* name;
    RealtimeLimits limits;
  } cases[] = {
      {"no kernel budget", {-1, 1'000'000, 20'000, 4 * kMs}},
      {"stretches shorter than the limit", {950'000, 1'000'000, 200'000, 4 * kMs}},
      {"stretches longer than the limit", {950'000, 1'000'000, 50'000, 4 * kMs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RealtimeRation ration(PlanRation(c.limits));
    const Trace trace = Spin(ration, BackToBackRuns(3, 2200 * kMs, kMs), 20'000, c.limits.clockGrainNs);
    EXPECT_LE(trace.longestWithoutBlockNs, c.limits.burstUs * 1000 / 2);
    EXPECT_GE(TotalRealtime(trace.realtime), 3 * 2200 * kMs / 2);
  }
}

TEST(RealtimeRation, StartsWithoutRealtimeWhenThePreviousRunUsedTheCredit) {
  RealtimeRation ration(PlanRation({950'000, 1'000'000, -1, 0}));
  ASSERT_EQ(ration.Start(0), RationStep::StepIn);
  std::int64_t t = 0;
  while (ration.Poll(t) != RationStep::StepOut) t += 10'000;
  ration.Stop(t);

  EXPECT_EQ(ration.Start(t), RationStep::None);
  EXPECT_TRUE(ration.Wanted());
  EXPECT_FALSE(ration.AtRealtime());
  while (ration.Poll(t) == RationStep::None) t += 10'000;
  EXPECT_TRUE(ration.AtRealtime());
}

}  // namespace
