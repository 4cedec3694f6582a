#include "realtime_ration.h"

#include <algorithm>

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

RationPlan PlanRation(const RealtimeLimits& limits) {
  const std::int64_t grainNs = std::max<std::int64_t>(limits.clockGrainNs, 0);
  RationPlan plan;
  if (KernelRations(limits)) {
    const std::int64_t periodNs = limits.periodUs * 1000;
    const std::int64_t usableNs = limits.runtimeUs * 1000 * kUsablePpmOfRuntime / kPpm;
    plan.bandNs = std::min(kBandNs, usableNs / 4);
    // Worst window of one period: the full band, the refill over the period, and one clock
    // grain by which a step can come late. Together they stay within the usable time.
    const std::int64_t refillNs = usableNs - plan.bandNs - grainNs;
    if (plan.bandNs <= 0 || refillNs <= 0) return RationPlan{};
    plan.refillPpm = refillNs * kPpm / periodNs;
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
    creditNs_ = plan_.bandNs;
  } else {
    Account(nowNs);
  }
  const bool enter = creditNs_ > 0;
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

RationStep RealtimeRation::Decide(std::int64_t nowNs) {
  Account(nowNs);
  RationStep step = RationStep::None;
  if (mode_ == Mode::Realtime) {
    if (creditNs_ <= 0 && plan_.refillPpm < kPpm) {
      mode_ = Mode::Normal;
      step = RationStep::StepOut;
    } else if (plan_.blockEveryNs > 0 && realtimeSinceBlockNs_ >= plan_.blockEveryNs) {
      realtimeSinceBlockNs_ = 0;
      step = RationStep::Block;
    }
  } else if (mode_ == Mode::Normal && creditNs_ >= plan_.bandNs) {
    mode_ = Mode::Realtime;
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
  creditNs_ += spanNs * plan_.refillPpm / kPpm;
  if (mode_ == Mode::Realtime) {
    creditNs_ -= spanNs;
    // The system's count of realtime time is not reset by stepping out, only by blocking.
    realtimeSinceBlockNs_ += spanNs;
  }
  // The debt is capped only so that the arithmetic stays in range: a thread that went that
  // long without a clock read was not spinning.
  creditNs_ = std::clamp(creditNs_, -kMaxDebtNs, plan_.bandNs);
}

void RealtimeRation::ScheduleNextDecision(std::int64_t nowNs) {
  switch (mode_) {
    case Mode::Off:
      nextDecisionNs_ = kNever;
      break;
    case Mode::Realtime: {
      std::int64_t next = kNever;
      if (plan_.refillPpm < kPpm) {
        // Rounded up, so that at that time the credit has surely run out.
        next = nowNs + (creditNs_ <= 0 ? 0 : CeilDiv(creditNs_ * kPpm, kPpm - plan_.refillPpm));
      }
      if (plan_.blockEveryNs > 0) {
        next = std::min(next, nowNs + std::max<std::int64_t>(
                                          plan_.blockEveryNs - realtimeSinceBlockNs_, 0));
      }
      nextDecisionNs_ = next;
      break;
    }
    case Mode::Normal:
      nextDecisionNs_ =
          nowNs + std::max<std::int64_t>(
                      CeilDiv((plan_.bandNs - creditNs_) * kPpm, plan_.refillPpm), 0);
      break;
  }
}

}  // namespace valomer::timing
