#pragma once
// The rationing of realtime priority to a budget of CPU time, as a plain decision on times
// given to it: no clock, no system call. The Linux priority backend polls it on every clock
// read and carries out its steps; tests drive it with made-up times.
//
// Two limits stand behind the budget. A kernel can grant the realtime class only `runtime` of
// CPU time in every `period` on each CPU (Linux: sched_rt_runtime_us per sched_rt_period_us)
// and stops realtime threads there once it is spent; and a thread may be allowed only a
// certain time at realtime before it must block (Linux: RLIMIT_RTTIME), past which it is
// signalled or killed.
//
// The ration keeps a credit of realtime time for each CPU the thread may use (a "place"): the
// credit of the place where the thread runs at realtime drains, and every credit refills at a
// fixed share of the time, up to a full band. When the credit where the thread runs is dry,
// the thread hops to a place whose credit is full, still at realtime; with no such place it
// steps out to the normal class (and keeps spinning there) until one is full again, and steps
// back in there. Whatever the start, stop and polling pattern, the realtime time on one place
// in any window of length t is then at most band + refill share x t, and the plan picks the
// share so that this stays well under the kernel's runtime over one period. With several
// places the share is set just high enough that each place is full again by the time the
// thread comes round to it, which leaves the largest band, so the fewest hops (a hop can wait
// for the other CPU to get to a point where it can be taken): with two places and the kernel's
// default budget the thread stays some 400 ms on each and never leaves the realtime class.

#include <array>
#include <cstdint>
#include <limits>

namespace valomer::timing {

// The limits as the system states them. -1 stands for "no limit" wherever it is allowed.
struct RealtimeLimits {
  std::int64_t runtimeUs = -1;        // realtime CPU time allowed per period; -1: unrationed
  std::int64_t periodUs = 1'000'000;  // the kernel's accounting period
  std::int64_t burstUs = -1;          // realtime time allowed before the thread must block
  std::int64_t clockGrainNs = 0;      // resolution of the clock the ration is polled with
  // Each step back into the class is a request to a service that allows a user only so many
  // (RealtimeKit: 25 in 20 s as Debian ships it): fewer, longer stretches in and out.
  bool stepInIsARequest = false;
};

struct RationPlan {
  bool allowed = false;           // false: no realtime at all (the budget is too small)
  int places = 1;                 // CPUs to hop between
  std::int64_t bandNs = 0;        // credit when full
  std::int64_t refillPpm = 0;     // credit gained per unit of time, in millionths;
                                  // 1'000'000: the credit never runs out
  std::int64_t blockEveryNs = 0;  // realtime time between two blocks; 0: never block
  std::int64_t stepDelayNs = 0;   // how long a due step may be put off (see kLongestStepDelayNs)
};

inline constexpr std::int64_t kPpm = 1'000'000;

// The share of the kernel's runtime that the ration may use in any one period: the rest is
// margin for other realtime threads, and for the kernel's own accounting.
inline constexpr std::int64_t kUsablePpmOfRuntime = 800'000;
// The credit band when the budget is large enough: short enough stretches that the realtime
// share in any window stays close to the average, long enough that the steps, a few
// microseconds each, stay rare (every few tens of milliseconds).
inline constexpr std::int64_t kBandNs = 20'000'000;
// The band on one CPU when each step back in is a request (RealtimeLimits::stepInIsARequest):
// with the kernel's default budget some 200 ms in and 90 ms out, so that a 2.2 s record asks
// again some 8 times (10 requests with its first two), and two records in a row stay within
// RealtimeKit's 25 requests in 20 s. The price: the realtime share falls from ~74 % to ~70 %.
inline constexpr std::int64_t kRequestedBandNs = 60'000'000;
// The shortest useful time between two forced blocks; a limit tighter than this gives no
// realtime at all.
inline constexpr std::int64_t kMinBlockEveryNs = 1'000'000;
// A due step may be put off for a moment that suits the caller (step_placement.h), by at most
// this, and by no more than a small part of the margins the plan leaves: an eighth of the
// kernel runtime the ration leaves unused in a period (a step put off keeps the thread that
// much longer on its CPU, and several steps can fall into one period), and a quarter of the
// time between blocks (which come at half the system's limit).
inline constexpr std::int64_t kLongestStepDelayNs = 5'000'000;
// Places beyond these add nothing: two already halve the load on each.
inline constexpr int kMaxPlaces = 4;
// With several places, each refills at this much more than the least share that lets the
// thread go round them without stepping out (1 / places): enough to absorb rounding and a
// late poll, so that the next place is full when the current one runs dry.
inline constexpr std::int64_t kHopRefillMarginPpm = 1'200'000;

// `places`: how many CPUs the thread may hop between, 1 to kMaxPlaces (clamped).
RationPlan PlanRation(const RealtimeLimits& limits, int places = 1);

enum class RationStep {
  None,     // nothing to do
  StepIn,   // switch to the realtime class, on Place()
  Hop,      // stay at realtime, move to Place()
  StepOut,  // switch to the normal class, anywhere; keep spinning there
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
  // A new plan, for limits that changed between two runs (a new RLIMIT_RTTIME): ignored while
  // realtime is wanted. What the system has already counted still counts: the credit used on
  // each place (up to the new band) and the realtime time since the last block.
  void Replan(const RationPlan& plan);

  // The hot path: one comparison until the next step falls due.
  RationStep Poll(std::int64_t nowNs) {
    return nowNs < nextDecisionNs_ ? RationStep::None : Decide(nowNs);
  }

  bool Wanted() const { return mode_ != Mode::Off; }
  bool AtRealtime() const { return mode_ == Mode::Realtime; }
  // Where the thread is to run at realtime: 0 to Places() - 1.
  int Place() const { return place_; }
  int Places() const { return plan_.places; }
  const RationPlan& Plan() const { return plan_; }

 private:
  enum class Mode { Off, Realtime, Normal };
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  RationStep Decide(std::int64_t nowNs);
  void Account(std::int64_t nowNs);
  int FullestPlace() const;
  std::int64_t& Credit(int place) { return creditNs_[static_cast<std::size_t>(place)]; }
  std::int64_t Credit(int place) const { return creditNs_[static_cast<std::size_t>(place)]; }
  void ScheduleNextDecision(std::int64_t nowNs);

  RationPlan plan_;
  Mode mode_ = Mode::Off;
  bool started_ = false;  // false until the first Start: no time to account yet
  int place_ = 0;
  std::int64_t lastNs_ = 0;
  std::array<std::int64_t, kMaxPlaces> creditNs_{};
  std::int64_t realtimeSinceBlockNs_ = 0;
  std::int64_t nextDecisionNs_ = kNever;
};

}  // namespace valomer::timing
