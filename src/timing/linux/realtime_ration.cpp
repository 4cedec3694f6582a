#include "realtime_ration.h"

#include <algorithm>
#include <cstddef>

namespace valomer::timing {

namespace {

// Bounds that keep every product below within 64 bits (periods are at most ~2^31 us, and
// credits are multiplied by a million). Longer idle times refill the credit fully anyway.
constexpr std::int64_t kMaxAccountedNs = 1'000'000'000'000;
constexpr std::int64_t kMaxDebtNs = 10'000'000'000;

std::int64_t CeilDiv(std::int64_t num, std::int64_t den) { return (num + den - 1) / den; }

bool KernelRations(const RealtimeLimits& limits) {
  // A negative runtime is the kernel's "no limit"; a runtime of a whole period or more is never
  // reached, so the kernel does not throttle either.
  return limits.periodUs > 0 && limits.runtimeUs >= 0 && limits.runtimeUs < limits.periodUs;
}

}  // namespace

RationPlan PlanRation(const RealtimeLimits& limits, int places) {
  const std::int64_t grainNs = std::max<std::int64_t>(limits.clockGrainNs, 0);
  RationPlan plan;
  plan.places = std::clamp(places, 1, kMaxPlaces);
  plan.stepDelayNs = kLongestStepDelayNs;
  if (KernelRations(limits)) {
    const std::int64_t periodNs = limits.periodUs * 1000;
    const std::int64_t usableNs = limits.runtimeUs * 1000 * kUsablePpmOfRuntime / kPpm;
    plan.stepDelayNs = std::min(plan.stepDelayNs, (limits.runtimeUs * 1000 - usableNs) / 8);
    // Worst window of one period on one place: the full band, the refill over the period, and
    // one clock grain by which a step can come late. Together they stay within the usable time.
    const std::int64_t hopRefillPpm = kHopRefillMarginPpm / plan.places;
    const std::int64_t hopBandNs =
        usableNs - grainNs - periodNs / kPpm * hopRefillPpm - periodNs % kPpm * hopRefillPpm / kPpm;
    if (plan.places > 1 && hopRefillPpm < kPpm && hopBandNs >= kBandNs) {
      plan.bandNs = hopBandNs;
      plan.refillPpm = hopRefillPpm;
    } else {
      plan.bandNs = std::min(limits.stepInIsARequest ? kRequestedBandNs : kBandNs, usableNs / 4);
      const std::int64_t refillNs = usableNs - plan.bandNs - grainNs;
      if (plan.bandNs <= 0 || refillNs <= 0) return RationPlan{};
      plan.refillPpm = refillNs * kPpm / periodNs;
    }
    if (plan.refillPpm <= 0) return RationPlan{};
  } else {
    plan.bandNs = kBandNs;
    plan.refillPpm = kPpm;
  }
  if (limits.burstUs >= 0) {
    // Half the allowance, less a grain: the system counts in its own ticks, and a late poll
    // must still land well inside.
    plan.blockEveryNs = limits.burstUs * 1000 / 2 - grainNs;
    if (plan.blockEveryNs < kMinBlockEveryNs) return RationPlan{};
    plan.stepDelayNs = std::min(plan.stepDelayNs, plan.blockEveryNs / 4);
  }
  plan.allowed = true;
  return plan;
}

RealtimeRation::RealtimeRation(const RationPlan& plan) : plan_(plan) {}

RationStep RealtimeRation::Start(std::int64_t nowNs) {
  if (!plan_.allowed || mode_ != Mode::Off) return RationStep::None;
  if (!started_) {
    started_ = true;
    lastNs_ = nowNs;
    creditNs_.fill(plan_.bandNs);
  } else {
    Account(nowNs);
  }
  place_ = FullestPlace();
  const bool enter = Credit(place_) > 0;
  mode_ = enter ? Mode::Realtime : Mode::Normal;
  ScheduleNextDecision(nowNs);
  return enter ? RationStep::StepIn : RationStep::None;
}

void RealtimeRation::Stop(std::int64_t nowNs) {
  if (mode_ == Mode::Off) return;
  Account(nowNs);
  mode_ = Mode::Off;
  nextDecisionNs_ = kNever;
}

void RealtimeRation::Replan(const RationPlan& plan) {
  if (mode_ != Mode::Off) return;
  plan_ = plan;
  for (std::int64_t& credit : creditNs_) credit = std::min(credit, plan_.bandNs);
}

RationStep RealtimeRation::Decide(std::int64_t nowNs) {
  Account(nowNs);
  RationStep step = RationStep::None;
  const int fullest = FullestPlace();
  const bool fullPlace = Credit(fullest) >= plan_.bandNs;
  if (mode_ == Mode::Realtime) {
    if (Credit(place_) <= 0 && plan_.refillPpm < kPpm) {
      if (fullPlace) {
        place_ = fullest;
        step = RationStep::Hop;
      } else {
        mode_ = Mode::Normal;
        step = RationStep::StepOut;
      }
    } else if (plan_.blockEveryNs > 0 && realtimeSinceBlockNs_ >= plan_.blockEveryNs) {
      realtimeSinceBlockNs_ = 0;
      step = RationStep::Block;
    }
  } else if (mode_ == Mode::Normal && fullPlace) {
    mode_ = Mode::Realtime;
    place_ = fullest;
    step = RationStep::StepIn;
  }
  ScheduleNextDecision(nowNs);
  return step;
}

void RealtimeRation::Account(std::int64_t nowNs) {
  if (nowNs <= lastNs_) return;
  const std::int64_t spanNs = std::min(nowNs - lastNs_, kMaxAccountedNs);
  lastNs_ = nowNs;
  // Rounded down: the ration never credits more than the share it plans with.
  const std::int64_t refillNs = spanNs * plan_.refillPpm / kPpm;
  for (int place = 0; place < plan_.places; ++place) {
    std::int64_t& credit = Credit(place);
    credit += refillNs;
    if (mode_ == Mode::Realtime && place == place_) credit -= spanNs;
    // The debt is capped only so that the arithmetic stays in range: a thread that went that
    // long without a clock read was not spinning.
    credit = std::clamp(credit, -kMaxDebtNs, plan_.bandNs);
  }
  // The system's count of realtime time is not reset by a step or a hop, only by blocking.
  if (mode_ == Mode::Realtime) realtimeSinceBlockNs_ += spanNs;
}

int RealtimeRation::FullestPlace() const {
  // The current place wins a tie: a hop or a step in should not move the thread for nothing.
  int fullest = place_;
  for (int place = 0; place < plan_.places; ++place) {
    if (Credit(place) > Credit(fullest)) fullest = place;
  }
  return fullest;
}

void RealtimeRation::ScheduleNextDecision(std::int64_t nowNs) {
  switch (mode_) {
    case Mode::Off:
      nextDecisionNs_ = kNever;
      break;
    case Mode::Realtime: {
      const std::int64_t credit = Credit(place_);
      std::int64_t next = kNever;
      if (plan_.refillPpm < kPpm) {
        // Rounded up, so that at that time the credit has surely run out.
        next = nowNs + (credit <= 0 ? 0 : CeilDiv(credit * kPpm, kPpm - plan_.refillPpm));
      }
      if (plan_.blockEveryNs > 0) {
        next = std::min(
            next, nowNs + std::max<std::int64_t>(plan_.blockEveryNs - realtimeSinceBlockNs_, 0));
      }
      nextDecisionNs_ = next;
      break;
    }
    case Mode::Normal: {
      const std::int64_t missing =
          plan_.bandNs - Credit(FullestPlace());
      nextDecisionNs_ = nowNs + std::max<std::int64_t>(CeilDiv(missing * kPpm, plan_.refillPpm), 0);
      break;
    }
  }
}

}  // namespace valomer::timing
