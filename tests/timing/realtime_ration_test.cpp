// The realtime ration, driven with made-up times and judged by a model of the kernel's
// realtime accounting on each CPU: whatever it decides must never get a spinning thread
// throttled, and must still keep it at realtime for most of the time.

#include "realtime_ration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using valomer::timing::kPpm;
using valomer::timing::PlanRation;
using valomer::timing::RationPlan;
using valomer::timing::RationStep;
using valomer::timing::RealtimeLimits;
using valomer::timing::RealtimeRation;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;

struct Interval {
  std::int64_t from;
  std::int64_t to;
};

// What a thread that spins and polls the ration all the time spent at realtime, per place.
struct Trace {
  std::vector<std::vector<Interval>> realtime = std::vector<std::vector<Interval>>(4);
  std::int64_t longestWithoutBlockNs = 0;  // realtime time between two blocks, at most
  std::vector<RationStep> steps;
};

// One run of the capture: realtime wanted over [from, to).
struct CaptureRun {
  std::int64_t from;
  std::int64_t to;
};

// Polls the ration every `pollNs` of true time through a coarse clock of `grainNs` (it shows
// the last multiple of the grain, like CLOCK_MONOTONIC_COARSE), over the given runs. Each step
// is carried out `delayNs` after the poll that gave it, as when it waits for a slack of the
// caller's, and the ration is not polled meanwhile.
Trace Spin(RealtimeRation& ration, const std::vector<CaptureRun>& runs, std::int64_t pollNs,
           std::int64_t grainNs, std::int64_t delayNs = 0) {
  const auto coarse = [&](std::int64_t t) { return grainNs > 0 ? t / grainNs * grainNs : t; };
  Trace trace;
  std::int64_t sinceBlock = 0;
  std::int64_t enteredAt = 0;
  bool atRealtime = false;
  int place = 0;
  const auto leave = [&](std::int64_t t) {
    trace.realtime[static_cast<std::size_t>(place)].push_back({enteredAt, t});
  };
  const auto apply = [&](RationStep step, std::int64_t t) {
    if (step != RationStep::None) trace.steps.push_back(step);
    if (step == RationStep::StepIn && !atRealtime) {
      atRealtime = true;
      enteredAt = t;
      place = ration.Place();
    } else if (step == RationStep::Hop && atRealtime) {
      leave(t);
      enteredAt = t;
      place = ration.Place();
    } else if (step == RationStep::StepOut && atRealtime) {
      atRealtime = false;
      leave(t);
    } else if (step == RationStep::Block) {
      sinceBlock = 0;
    }
  };
  for (const CaptureRun& run : runs) {
    apply(ration.Start(coarse(run.from)), run.from);
    RationStep pending = RationStep::None;
    std::int64_t dueAt = 0;
    for (std::int64_t t = run.from; t < run.to; t += pollNs) {
      const std::int64_t next = std::min(t + pollNs, run.to);
      if (atRealtime) {
        sinceBlock += next - t;
        trace.longestWithoutBlockNs = std::max(trace.longestWithoutBlockNs, sinceBlock);
      }
      if (pending == RationStep::None) {
        pending = ration.Poll(coarse(next));
        dueAt = next;
      }
      if (pending != RationStep::None && next >= dueAt + delayNs) {
        apply(pending, next);
        pending = RationStep::None;
      }
    }
    // A block still waiting when the run ends is made then: the ration has counted it.
    if (pending == RationStep::Block) apply(pending, run.to);
    ration.Stop(coarse(run.to));
    if (atRealtime) leave(run.to);
    atRealtime = false;
  }
  return trace;
}

std::int64_t RealtimeWithin(const std::vector<Interval>& realtime, std::int64_t from,
                            std::int64_t to) {
  std::int64_t sum = 0;
  for (const Interval& i : realtime)
    sum += std::max<std::int64_t>(0, std::min(to, i.to) - std::max(from, i.from));
  return sum;
}

// The most realtime time in any window of the given length (windows that start where a
// stretch starts are the worst ones).
std::int64_t MostRealtimeInAnyWindow(const std::vector<Interval>& realtime, std::int64_t length) {
  std::int64_t most = 0;
  for (const Interval& i : realtime)
    most = std::max(most, RealtimeWithin(realtime, i.from, i.from + length));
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

std::int64_t TotalRealtime(const Trace& trace) {
  std::int64_t sum = 0;
  for (const auto& place : trace.realtime) {
    sum += RealtimeWithin(place, 0, std::numeric_limits<std::int64_t>::max());
  }
  return sum;
}

struct BudgetCase {
  std::string name;
  int places;
  RealtimeLimits limits;
  std::vector<CaptureRun> runs;
  std::int64_t pollNs;
};

std::vector<CaptureRun> OneRun(std::int64_t length) { return {{kSecond, kSecond + length}}; }

// Capture runs one after another with short pauses: the credit used in one run must count in
// the next.
std::vector<CaptureRun> BackToBackRuns(int count, std::int64_t length, std::int64_t pause) {
  std::vector<CaptureRun> runs;
  for (std::int64_t at = kSecond; count-- > 0; at += length + pause)
    runs.push_back({at, at + length});
  return runs;
}

TEST(RealtimeRation, StaysWellInsideTheKernelBudgetYetMostlyAtRealtime) {
  const RealtimeLimits defaults{950'000, 1'000'000, -1, 4 * kMs};
  const std::vector<BudgetCase> cases = {
      {"default budget, fine polling", 1, defaults, OneRun(6 * kSecond), 20'000},
      {"default budget, polls a grain apart", 1, defaults, OneRun(6 * kSecond), 4 * kMs},
      {"default budget, 1 ms grain", 1, {950'000, 1'000'000, -1, kMs}, OneRun(6 * kSecond), 50'000},
      {"half the time", 1, {500'000, 1'000'000, -1, 4 * kMs}, OneRun(6 * kSecond), 20'000},
      {"short period", 1, {95'000, 100'000, -1, 4 * kMs}, OneRun(3 * kSecond), 20'000},
      {"long period", 1, {9'500'000, 10'000'000, -1, 4 * kMs}, OneRun(40 * kSecond), 200'000},
      {"2.2 s records back to back", 1, defaults, BackToBackRuns(5, 2200 * kMs, 5 * kMs), 20'000},
      {"short records back to back", 1, defaults, BackToBackRuns(40, 110 * kMs, kMs), 20'000},
      {"steps in asked for, RealtimeKit's time limit",
       1,
       {950'000, 1'000'000, 200'000, 4 * kMs, true},
       BackToBackRuns(5, 2200 * kMs, 5 * kMs),
       20'000},
      {"two CPUs", 2, defaults, OneRun(6 * kSecond), 20'000},
      {"two CPUs, half the time",
       2,
       {500'000, 1'000'000, -1, 4 * kMs},
       OneRun(6 * kSecond),
       20'000},
      {"two CPUs, records back to back", 2, defaults, BackToBackRuns(5, 2200 * kMs, 5 * kMs),
       20'000},
      {"four CPUs, a fifth of the time",
       4,
       {200'000, 1'000'000, -1, 4 * kMs},
       OneRun(6 * kSecond),
       20'000},
  };
  // Each step made at once, and each put off for as long as the plan allows (waiting for the
  // caller's slack).
  for (const bool putOff : {false, true}) for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name + (putOff ? ", steps put off" : ""));
    RealtimeRation ration(PlanRation(c.limits, c.places));
    const std::int64_t delayNs = putOff ? ration.Plan().stepDelayNs : 0;
    const Trace trace = Spin(ration, c.runs, c.pollNs, c.limits.clockGrainNs, delayNs);

    const std::int64_t runtimeNs = c.limits.runtimeUs * 1000;
    const std::int64_t periodNs = c.limits.periodUs * 1000;
    const std::int64_t endNs = c.runs.back().to + periodNs;
    for (std::size_t place = 0; place < trace.realtime.size(); ++place) {
      const auto& realtime = trace.realtime[place];
      EXPECT_LE(MostRealtimeInAnyWindow(realtime, periodNs), runtimeNs * 8 / 10)
          << "place " << place;
      for (const std::int64_t phase :
           {std::int64_t{0}, periodNs / 3, periodNs / 2, periodNs - kMs}) {
        EXPECT_FALSE(KernelWouldThrottle(realtime, runtimeNs, periodNs, phase, endNs))
            << "place " << place << " phase " << phase;
      }
    }
    std::int64_t wanted = 0;
    for (const CaptureRun& run : c.runs) wanted += run.to - run.from;
    // Most of what the budget allows is used (at least half on one CPU): a ration that never
    // stepped in would pass the checks above.
    const double share = static_cast<double>(TotalRealtime(trace)) / static_cast<double>(wanted);
    const double allowed =
        static_cast<double>(runtimeNs * c.places) / static_cast<double>(periodNs);
    EXPECT_GE(share, std::min(1.0, 0.5 * allowed));
  }
}

// Each CPU refills while the thread spins on the other: with the default budget the thread
// never has to leave the realtime class, and moves seldom (a move can cost a moment's wait
// for the other CPU).
TEST(RealtimeRation, WithTwoCpusHopsSeldomInsteadOfSteppingOut) {
  for (const std::int64_t grainNs : {std::int64_t{0}, kMs, 4 * kMs, 10 * kMs}) {
    SCOPED_TRACE(grainNs);
    RealtimeRation ration(PlanRation({950'000, 1'000'000, -1, grainNs}, 2));
    const Trace trace = Spin(ration, BackToBackRuns(3, 2200 * kMs, kMs), 20'000, grainNs);
    EXPECT_EQ(TotalRealtime(trace), 3 * 2200 * kMs);
    EXPECT_EQ(std::count(trace.steps.begin(), trace.steps.end(), RationStep::StepOut), 0);
    const auto hops = std::count(trace.steps.begin(), trace.steps.end(), RationStep::Hop);
    EXPECT_GT(hops, 0);
    EXPECT_LE(hops, 3 * 2200 / 300) << "stretches of 300 ms or more on one CPU";
  }
}

// Where each step back in is a request to RealtimeKit (25 allowed in 20 s), a record of 2.2 s
// on one CPU asks at most 9 times, so that two in a row, with their first requests, stay
// within the service's limit; and it still spends most of its time at realtime.
TEST(RealtimeRation, StepsInSeldomWhereEachStepInIsARequest) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "free");
    const RealtimeLimits limits{950'000, 1'000'000, 200'000, 4 * kMs, asked};
    RealtimeRation ration(PlanRation(limits, 1));
    const Trace trace = Spin(ration, BackToBackRuns(2, 2200 * kMs, 5 * kMs), 20'000, 4 * kMs);
    const auto stepIns = std::count(trace.steps.begin(), trace.steps.end(), RationStep::StepIn);
    if (asked) {
      EXPECT_LE(stepIns, 2 * 9);
    } else {
      EXPECT_GT(stepIns, 2 * 9) << "steps in freely where that costs nothing";
    }
    EXPECT_GE(TotalRealtime(trace), 2 * 2200 * kMs * 65 / 100);
  }
}

TEST(RealtimeRation, WithoutAKernelBudgetStaysAtRealtimeThroughout) {
  for (const RealtimeLimits& limits : {RealtimeLimits{-1, 1'000'000, -1, 4 * kMs},
                                       RealtimeLimits{1'000'000, 1'000'000, -1, 4 * kMs}}) {
    SCOPED_TRACE(limits.runtimeUs);
    RealtimeRation ration(PlanRation(limits, 2));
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
  for (const bool putOff : {false, true}) for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (putOff ? ", steps put off" : ""));
    RealtimeRation ration(PlanRation(c.limits));
    const std::int64_t delayNs = putOff ? ration.Plan().stepDelayNs : 0;
    const Trace trace =
        Spin(ration, BackToBackRuns(3, 2200 * kMs, kMs), 20'000, c.limits.clockGrainNs, delayNs);
    // Half the limit when made at once; put off, still well inside it.
    EXPECT_LE(trace.longestWithoutBlockNs, c.limits.burstUs * 1000 / 2 + delayNs);
    EXPECT_LE(trace.longestWithoutBlockNs, c.limits.burstUs * 1000 * 5 / 8);
    EXPECT_GE(TotalRealtime(trace), 3 * 2200 * kMs / 2);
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

// RealtimeKit's limit arrives between two runs (the first granted without one): the new plan
// blocks within half the new limit, and keeps the credit the first run used on each CPU, so
// that the two runs together stay within the kernel's budget. The first run ends just before
// its CPU's credit is spent, where a plan started afresh would spend it a second time.
TEST(RealtimeRation, ANewPlanBetweenRunsKeepsTheCreditUsedSoFar) {
  const RealtimeLimits without{950'000, 1'000'000, -1, 4 * kMs};
  RealtimeLimits with = without;
  with.burstUs = 200'000;
  for (const int places : {1, 2}) {
    SCOPED_TRACE(places);
    RealtimeRation ration(PlanRation(without, places));
    const RationPlan& plan = ration.Plan();
    const std::int64_t untilDry = plan.bandNs * kPpm / (kPpm - plan.refillPpm) - kMs;
    const std::int64_t firstEnd = kSecond + untilDry;
    const Trace first = Spin(ration, {{kSecond, firstEnd}}, 20'000, 4 * kMs);
    ration.Replan(PlanRation(with, places));
    EXPECT_EQ(ration.Plan().blockEveryNs, PlanRation(with, places).blockEveryNs);
    const Trace second = Spin(ration, {{firstEnd + kMs, firstEnd + 2201 * kMs}}, 20'000, 4 * kMs);

    EXPECT_LE(second.longestWithoutBlockNs, with.burstUs * 1000 / 2);
    for (std::size_t place = 0; place < first.realtime.size(); ++place) {
      std::vector<Interval> both = first.realtime[place];
      both.insert(both.end(), second.realtime[place].begin(), second.realtime[place].end());
      EXPECT_LE(MostRealtimeInAnyWindow(both, kSecond), 950 * kMs * 8 / 10) << "place " << place;
      EXPECT_FALSE(KernelWouldThrottle(both, 950 * kMs, kSecond, kSecond / 3, 6 * kSecond))
          << "place " << place;
    }
  }
}

}  // namespace
