// The Linux priority backend: how it works, and why the realtime class is rationed, is told in
// this folder's README ("The Linux backend").

#include "priority_linux.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <string>

#include "diagnostics.h"
#include "counter_linux.h"
#include "thread_classes_linux.h"
#include "platform_clock.h"

namespace valomer::timing {

namespace {

// What each step keeps the thread off its work, measured here with bench/schedule's `moves`
// mode (the figures are in the README) and rounded up: a step is made only in a slack at
// least this long. A cold move waits for a halted CPU to be woken; a warm one lands on the
// CPU where the warmer spins.
constexpr std::int64_t kColdMoveNs = 250'000;
constexpr std::int64_t kWarmMoveNs = 100'000;
constexpr std::int64_t kClassSwitchNs = 50'000;
constexpr std::int64_t kBlockNs = 100'000;

id_t AsId(int tid) { return static_cast<id_t>(tid); }

}  // namespace

LinuxPriority::LinuxPriority(int maxPlaces)
    : LinuxPriority(ReadSystemRealtimeLimits(), maxPlaces) {}

LinuxPriority::LinuxPriority(const RealtimeLimits& limits, int maxPlaces,
                             RealtimeKitConnector& realtimeKit)
    : limits_(limits),
      places_(AllowedPlaces(maxPlaces)),
      ration_(PlanRation(limits_, places_.count)),
      realtimeKit_(realtimeKit) {}

LinuxPriority::Places LinuxPriority::AllowedPlaces(int maxPlaces) {
  Places places;
  cpu_set_t allowed{};
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return places;
  const int wanted = std::clamp(maxPlaces, 1, kMaxPlaces);
  places.count = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && places.count < wanted; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      places.cpus[static_cast<std::size_t>(places.count++)] = static_cast<int>(cpu);
    }
  }
  places.count = std::max(places.count, 1);
  return places;
}

void LinuxPriority::SetRealtimeClass(bool on) {
  if (!on) {
    // The ration counted a block that still waits as made: made now, at the end of the run,
    // it still restarts the system's count.
    if (placement_.Pending() == RationStep::Block) MakePendingStep();
    placement_.Reset();
    ration_.Stop(CoarseNowNs());
    // A grant still to come would land after the run, on a thread no longer rationed: its
    // answer is awaited (the record is complete by now).
    if (renewalAwaited_) TakeRenewalAnswer(kRealtimeKitRenewalNs);
    SetAllThreads(false, warmer_.Tid());
    Unpin();
    RestoreCallerNice();
    niceFromKit_ = false;
    PutBackRealtimeTimeLimit();
    grant_ = Grant::None;
    kit_.reset();
    renewalAwaited_ = false;
    warmer_.Stop();
    warmAsked_ = false;
    return;
  }
  if (ration_.Wanted()) {
    // Already on: cover the threads that were started since.
    if (ration_.AtRealtime() && grant_ == Grant::Direct) SetAllThreads(true, warmer_.Tid());
    return;
  }
  placement_.Reset();
  warmAsked_ = false;
  callerTid_ = CurrentTid();
  errno = 0;
  callerNice_ = getpriority(PRIO_PROCESS, AsId(callerTid_));
  if (callerNice_ == -1 && errno != 0) callerNice_ = kLowestNice;  // unknown: never lower it
  FollowRealtimeTimeLimit();
  // A budget too small to be worth it leaves the class as it is.
  if (!ration_.Plan().allowed) {
    outcome_ = RealtimeOutcome::NoBudget;
    ReportRefusal();
    return;
  }
  // Started before the caller's class is switched, so that the helper never inherits it;
  // without a helper the moves are made cold.
  if (places_.count >= 2) warmer_.Start();
  grant_ = EnterRealtime();
  if (!IsGranted(outcome_)) ReportRefusal();
  if (grant_ == Grant::None) {
    warmer_.Stop();
    return;
  }
  // A ration that starts without credit spins at the normal class until it has some.
  Carry(ration_.Start(CoarseNowNs()));
  if (!ration_.Wanted()) warmer_.Stop();
  if (ration_.Wanted() && !ration_.AtRealtime()) {
    SetAllThreads(false, warmer_.Tid());
    LowerCallerNice();
  }
}

// The plain request, for the calling thread; the ration's first step in covers the others.
LinuxPriority::Grant LinuxPriority::EnterRealtime() {
  sched_param param{};
  param.sched_priority = RealtimePriority();
  if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) {
    PlanForStepIns(false);
    outcome_ = RealtimeOutcome::GrantedDirectly;
    return Grant::Direct;
  }
  if (errno == EPERM) return AskRealtimeKit();
  outcome_ = RealtimeOutcome::Refused;
  return Grant::None;
}

LinuxPriority::Grant LinuxPriority::AskRealtimeKit() {
  // Planned before the time limit is lowered, which plans again for that.
  PlanForStepIns(true);
  // On one CPU the thread steps out of the class and spins on at the normal class: there it
  // keeps the best nice value RealtimeKit gives, which it cannot get itself.
  const bool stepsOut = places_.count < 2;
  kit_ = realtimeKit_.Connect(kRealtimeKitBudgetNs);
  renewalAwaited_ = false;
  const KitResult result =
      valomer::timing::AskRealtimeKit(
          *kit_, static_cast<std::uint64_t>(callerTid_), RealtimePriority(),
          [this](std::int64_t maxUs) { return LowerRealtimeTimeLimit(maxUs); }, stepsOut);
  outcome_ = result.outcome;
  // Put back at the end of the run, whatever the service made of it; until then the thread
  // keeps it, at realtime and out of it.
  if (result.mayHaveNewNice) niceLowered_ = true;
  niceFromKit_ = result.mayHaveNewNice;
  kitPriority_ = result.priority;
  if (!result.mayBeRealtime) kit_.reset();
  return result.mayBeRealtime ? Grant::RealtimeKit : Grant::None;
}

// The request again, its answer looked for later (the README's "The Linux backend" tells
// why: RealtimeKit's grant ends at a step out of the class).
void LinuxPriority::RenewRealtimeKitGrant() {
  if (renewalAwaited_) return;  // the last one may still be granted
  if (kit_ == nullptr) {
    outcome_ = RealtimeOutcome::RealtimeKitNotRenewed;
    GiveUp();
    return;
  }
  kit_->SendThreadRealtime(static_cast<std::uint64_t>(callerTid_), kitPriority_,
                           kRealtimeKitRenewalNs);
  renewalAwaited_ = true;
}

// Waits at most `waitNs` for the answer to the renewal (0: only looks). Granted, or not
// answered in time (it may still come; the next step in asks again), the run goes on as
// planned; refused, or the service gone, at the normal class. A grant that came after the
// ration stepped out again (a slow service) is undone at once: it has run unrationed since it
// landed, for less than a slot.
void LinuxPriority::TakeRenewalAnswer(std::int64_t waitNs) {
  const std::optional<KitReply> answer = kit_->Answer(waitNs);
  if (!answer) return;
  renewalAwaited_ = false;
  if (*answer == KitReply::Done || *answer == KitReply::TimedOut) {
    if (*answer == KitReply::Done && !ration_.AtRealtime()) SetAllThreads(false, warmer_.Tid());
    return;
  }
  outcome_ = RealtimeOutcome::RealtimeKitNotRenewed;
  GiveUp();
}

// One line for the operator: a capture at the normal class can start samples late.
void LinuxPriority::ReportRefusal() const {
  base::Diagnose(std::string(RealtimeOutcomeText(outcome_)) + "; the run goes on at the normal class");
}

// Where each step back in asks RealtimeKit again, the ration plans fewer of them.
void LinuxPriority::PlanForStepIns(bool requested) {
  if (limits_.stepInIsARequest == requested) return;
  limits_.stepInIsARequest = requested;
  ration_.Replan(PlanRation(limits_, places_.count));
}

// The ration is planned for the soft RLIMIT_RTTIME in force when a run starts, which the user,
// or the request to RealtimeKit, may have changed since the last one.
void LinuxPriority::FollowRealtimeTimeLimit() {
  const std::int64_t burstUs = SoftRealtimeBurstUs();
  if (burstUs == limits_.burstUs) return;
  limits_.burstUs = burstUs;
  ration_.Replan(PlanRation(limits_, places_.count));
}

// RealtimeKit's condition: a hard RLIMIT_RTTIME of at most `maxUs` (the soft one with it).
// Returns whether the ration can keep the thread within the new limit.
bool LinuxPriority::LowerRealtimeTimeLimit(std::int64_t maxUs) {
  rlimit current{};
  if (getrlimit(RLIMIT_RTTIME, &current) != 0) return false;
  const auto max = static_cast<rlim_t>(maxUs);  // RLIM_INFINITY is the largest rlim_t
  const rlimit lowered{std::min(current.rlim_cur, max), std::min(current.rlim_max, max)};
  if (lowered.rlim_cur != current.rlim_cur || lowered.rlim_max != current.rlim_max) {
    if (setrlimit(RLIMIT_RTTIME, &lowered) != 0) return false;
    if (!realtimeTimeLowered_) savedRealtimeTime_ = current;
    realtimeTimeLowered_ = true;
  }
  FollowRealtimeTimeLimit();
  return ration_.Plan().allowed;
}

// Raising a hard limit needs CAP_SYS_RESOURCE; without it the soft limit goes back as far as
// the lowered hard one allows.
void LinuxPriority::PutBackRealtimeTimeLimit() {
  if (!realtimeTimeLowered_) return;
  realtimeTimeLowered_ = false;
  if (setrlimit(RLIMIT_RTTIME, &savedRealtimeTime_) == 0) return;
  rlimit current{};
  if (getrlimit(RLIMIT_RTTIME, &current) != 0) return;
  current.rlim_cur = std::min(savedRealtimeTime_.rlim_cur, current.rlim_max);
  setrlimit(RLIMIT_RTTIME, &current);
}

void LinuxPriority::OnClockRead() {
  if (!ration_.Wanted()) return;
  // The hot path: while no step waits, one comparison on the coarse clock.
  const RationStep due = placement_.HasPending() ? RationStep::None : ration_.Poll(CoarseNowNs());
  if (!placement_.HasPending() && due == RationStep::None) return;
  const std::int64_t now = NowNs(CLOCK_MONOTONIC);
  if (due != RationStep::None) {
    placement_.Due(due, now, ration_.Plan().stepDelayNs);
    // A caller that names its slack gets the warmer sent there: the wake is a system call.
    if (!placement_.NamesItsSlack(now)) WarmTarget();
  }
  if (placement_.AtClockRead(now, IsMove(placement_.Pending()))) MakePendingStep();
}

void LinuxPriority::OnSlack(std::int64_t slackNs) {
  if (!ration_.Wanted()) return;
  if (renewalAwaited_) {
    TakeRenewalAnswer(0);
    if (!ration_.Wanted()) return;
  }
  const std::int64_t now = NowNs(CLOCK_MONOTONIC);
  if (!placement_.HasPending()) {
    const RationStep step = ration_.Poll(CoarseNowNs());
    if (step != RationStep::None) placement_.Due(step, now, ration_.Plan().stepDelayNs);
  }
  if (placement_.HasPending()) WarmTarget();
  if (placement_.AtSlack(now, slackNs, CostOf(placement_.Pending()))) MakePendingStep();
}

bool LinuxPriority::IsMove(RationStep step) const {
  return places_.count >= 2 && (step == RationStep::Hop || step == RationStep::StepIn);
}

int LinuxPriority::TargetCpu() const {
  return places_.cpus[static_cast<std::size_t>(ration_.Place())];
}

void LinuxPriority::WarmTarget() {
  if (warmAsked_ || !warmer_.Running() || !IsMove(placement_.Pending())) return;
  if (TargetCpu() == sched_getcpu()) return;
  warmer_.Warm(TargetCpu());
  warmAsked_ = true;
}

std::int64_t LinuxPriority::CostOf(RationStep step) const {
  if (IsMove(step)) return warmer_.Ready(TargetCpu()) ? kWarmMoveNs : kColdMoveNs;
  return step == RationStep::Block ? kBlockNs : kClassSwitchNs;
}

void LinuxPriority::MakePendingStep() {
  const RationStep step = placement_.Pending();
  placement_.Made();
  Carry(step);
  ++stepsMade_;
  // Only now: released earlier, the helper could go to sleep and its CPU halt before the
  // thread got there.
  if (warmAsked_) warmer_.Release();
  warmAsked_ = false;
}

void LinuxPriority::Carry(RationStep step) {
  switch (step) {
    case RationStep::None:
      break;
    case RationStep::StepIn:
      StepIn();
      break;
    case RationStep::Hop:
      Hop();
      break;
    case RationStep::StepOut:
      StepOut();
      break;
    case RationStep::Block:
      BlockForAMoment();
      break;
  }
}

void LinuxPriority::StepIn() {
  if (!niceFromKit_) RestoreCallerNice();
  if (!PinToPlace()) {
    GiveUp();
  } else if (grant_ == Grant::RealtimeKit) {
    // Only RealtimeKit can put the thread back: asked again unless the grant still holds.
    if (!StillRealtime()) RenewRealtimeKitGrant();
  } else if (!SetAllThreads(true, warmer_.Tid())) {
    GiveUp();
  }
}

// A grant still awaited (RealtimeKit did not answer in time) counts as held: it may yet come.
bool LinuxPriority::StillRealtime() const {
  if (outcome_ == RealtimeOutcome::RealtimeKitTimedOut) return true;
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

void LinuxPriority::Hop() {
  if (!PinToPlace()) GiveUp();
}

void LinuxPriority::StepOut() {
  SetAllThreads(false, warmer_.Tid());
  Unpin();
  LowerCallerNice();
}

// The kernel counts realtime time per CPU, so the ration's places only hold while the thread
// stays where it was put. With one place there is nothing to hold: the ration counts all of
// the thread's realtime time against it wherever it runs.
bool LinuxPriority::PinToPlace() {
  if (places_.count < 2) return true;
  if (!pinned_ && sched_getaffinity(0, sizeof callerCpus_, &callerCpus_) != 0) return false;
  cpu_set_t one{};
  CPU_SET(static_cast<std::size_t>(places_.cpus[static_cast<std::size_t>(ration_.Place())]), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
  pinned_ = true;
  return true;
}

void LinuxPriority::Unpin() {
  if (!pinned_) return;
  sched_setaffinity(0, sizeof callerCpus_, &callerCpus_);
  pinned_ = false;
}

// Refused (no privilege, or the CPU is no longer allowed): nothing to ration, and nothing more
// to try until the next run, which goes on at the normal class.
void LinuxPriority::GiveUp() {
  kit_.reset();
  renewalAwaited_ = false;
  placement_.Reset();
  ration_.Stop(CoarseNowNs());
  SetAllThreads(false, warmer_.Tid());
  Unpin();
  warmer_.Stop();
  warmAsked_ = false;
}

void LinuxPriority::LowerCallerNice() {
  if (niceLowered_ || callerTid_ != CurrentTid()) return;
  // -20 needs CAP_SYS_NICE; without it RLIMIT_NICE may still allow some way down.
  for (const int nice : {kLowestNice, NiceFloorOfRlimit()}) {
    if (nice >= callerNice_) continue;
    if (setpriority(PRIO_PROCESS, AsId(callerTid_), nice) == 0) {
      niceLowered_ = true;
      return;
    }
  }
}

void LinuxPriority::RestoreCallerNice() {
  if (!niceLowered_) return;
  setpriority(PRIO_PROCESS, AsId(callerTid_), callerNice_);
  niceLowered_ = false;
}

PriorityServices& DefaultPriority() {
  static LinuxPriority priority;
  return priority;
}

}  // namespace valomer::timing
