#pragma once
// The rationing of realtime priority to a budget of CPU time, as a plain decision on times
// given to it: no clock, no system call. The Linux priority backend polls it on every clock
// read and carries out its steps; tests drive it with made-up times.
//
// Two limits stand behind the budget. A kernel can grant the realtime class only `runtime` of
// CPU time in every `period` (Linux: sched_rt_runtime_us per sched_rt_period_us) and stops a
// thread that spins past it; and a thread may be allowed only a certain time at realtime
// before it must block (Linux: RLIMIT_RTTIME), past which it is signalled or killed.
//
// The ration is a credit of realtime time: it drains while the thread is at realtime and
// refills at a fixed share of the time, all the time, up to a full band. When it runs dry the
// thread steps out to the normal class (and keeps spinning there); once it is full again, the
// thread steps back in. Whatever the start, stop and polling pattern, the realtime time in any
// window of length t is then at most band + refill share x t, and the plan picks the share so
// that this stays well under the kernel's runtime over one period.

#include <cstdint>
#include <limits>

namespace valomer::timing {

// The limits as the system states them. -1 stands for "no limit" wherever it is allowed.
struct RealtimeLimits {
  std::int64_t runtimeUs = -1;         // realtime CPU time allowed per period; -1: unrationed
  std::int64_t periodUs = 1'000'000;   // the kernel's accounting period
  std::int64_t burstUs = -1;           // realtime time allowed before the thread must block
  std::int64_t clockGrainNs = 0;       // resolution of the clock the ration is polled with
};

struct RationPlan {
  bool allowed = false;             // false: no realtime at all (the budget is too small)
  std::int64_t bandNs = 0;          // credit when full
  std::int64_t refillPpm = 0;       // credit gained per unit of time, in millionths;
                                    // 1'000'000: the credit never runs out
  std::int64_t blockEveryNs = 0;    // realtime time between two blocks; 0: never block
};

inline constexpr std::int64_t kPpm = 1'000'000;

// The share of the kernel's runtime that the ration may use in any one period: the rest is
// margin for other realtime threads, and for the kernel's own accounting.
inline constexpr std::int64_t kUsablePpmOfRuntime = 800'000;
// The credit band when the budget is large enough: short enough stretches that the realtime
// share in any window stays close to the average, long enough that the class switches, a few
// microseconds each, stay rare (every few tens of milliseconds).
inline constexpr std::int64_t kBandNs = 20'000'000;
// The shortest useful time between two forced blocks; a limit tighter than this gives no
// realtime at all.
inline constexpr std::int64_t kMinBlockEveryNs = 1'000'000;

RationPlan PlanRation(const RealtimeLimits& limits);

enum class RationStep {
  None,     // nothing to do
  StepIn,   // switch to the realtime class
  StepOut,  // switch to the normal class; keep spinning there
  Block,    // at realtime, block for a moment, so that the system restarts its count
};

class RealtimeRation {
 public:
  explicit RealtimeRation(const RationPlan& plan);

  // Realtime is wanted from `nowNs` on: StepIn if there is credit for it, else None (the
  // thread then starts at the normal class and Poll says when to step in).
  RationStep Start(std::int64_t nowNs);
  // Realtime is no longer wanted; the caller returns to the normal class itself. The credit
  // used so far is remembered for the next Start.
  void Stop(std::int64_t nowNs);

  // The hot path: one comparison until the next step falls due.
  RationStep Poll(std::int64_t nowNs) {
    return nowNs < nextDecisionNs_ ? RationStep::None : Decide(nowNs);
  }

  bool Wanted() const { return mode_ != Mode::Off; }
  bool AtRealtime() const { return mode_ == Mode::Realtime; }
  const RationPlan& Plan() const { return plan_; }

 private:
  enum class Mode { Off, Realtime, Normal };
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  RationStep Decide(std::int64_t nowNs);
  void Account(std::int64_t nowNs);
  void ScheduleNextDecision(std::int64_t nowNs);

  RationPlan plan_;
  Mode mode_ = Mode::Off;
  bool started_ = false;            // false until the first Start: no time to account yet
  std::int64_t lastNs_ = 0;
  std::int64_t creditNs_ = 0;
  std::int64_t realtimeSinceBlockNs_ = 0;
  std::int64_t nextDecisionNs_ = kNever;
};

}  // namespace valomer::timing
