// How it works
//
// The counter is CLOCK_MONOTONIC in nanoseconds, read through the vDSO: no system call, a few
// tens of nanoseconds, and it never jumps with the wall clock.
//
// The realtime class puts every thread listed in /proc/self/task at SCHED_FIFO, a little under
// the highest priority (the top stays free for watchdogs and the like), and the normal class
// puts them back at SCHED_OTHER. The list is read with getdents64 into a buffer on the stack,
// so no step allocates.
//
// Where the calling thread is refused for want of privilege (EPERM: no CAP_SYS_NICE, no
// RLIMIT_RTPRIO, as for every user of a desktop that was not set up), RealtimeKit is asked
// instead (realtime_kit.h), once per run, before the clock starts, within 250 ms all told. It
// serves only a process whose hard RLIMIT_RTTIME is within its maximum, so the limit is lowered
// to that (soft and hard), and the ration planned again for it; then it puts the calling thread
// alone at SCHED_RR, at the highest priority it allows up to ours, or when it refuses that, at
// its best nice value. The calling thread alone: the capture needs no other, and RealtimeKit
// counts each thread against a user's allowance. On one CPU, where the thread will step out of
// the class and spin on at the normal class, RealtimeKit's best nice value is asked for first:
// it stays with the thread through the class changes, so the stretches out of the class are
// spun at that nice value rather than at the user's own. Such a grant lasts until the thread
// leaves the class: the ration's moves between CPUs keep it, but a step out of the class (one
// CPU, or a budget too small to move on) ends it. So the conversation is kept for the run, and
// at each step back in the request is sent again without waiting for the answer (a step in is
// made in a slack of some microseconds; the service's answer takes a millisecond or more): the
// ration counts the thread as realtime from then on, the answer is looked for at the next
// slacks (on a busy machine it can take longer than the stretch in the class: a grant that
// lands after the next step out is undone at the slack after it), and the end of the run waits
// for an answer still due, so that no grant lands after it. Where it is refused (RealtimeKit
// allows a user only so many requests in a while: 25 in 20 s as Debian ships it) or the service
// is gone, the run goes on at the normal class and the outcome says so. A realtime request left
// unanswered in time may still be granted late, so the thread is then rationed as if it had
// been. A RealtimeKit that is absent, slow or refusing leaves the run at the normal class, and
// one line on stderr says which. At the end of the run the limit is put back as far as the
// system allows: without CAP_SYS_RESOURCE a hard limit cannot be raised again, so it stays at
// RealtimeKit's maximum for the life of the process, which costs a thread at the normal class
// nothing. Any other refusal leaves the run at the class the process has.
//
// Why a ration: the kernel grants realtime threads only sched_rt_runtime_us of CPU time in
// every sched_rt_period_us on each CPU (950 ms in every second by default) and throttles them
// there for the rest of the period. A capture that spins at SCHED_FIFO for longer than that
// stalls for ~50 ms, some 250 slots of a 2.2 s record. The kernel's accounting is a bucket per
// CPU: rt_time grows by the realtime CPU time spent there and drops by the runtime at every
// period tick; realtime threads stop when rt_time passes the runtime. So the spinning thread
// never stays long enough on one CPU for that: every clock read calls OnClockRead, which polls
// a RealtimeRation (realtime_ration.h) with the coarse monotonic clock (a few nanoseconds
// through the vDSO; its grain of one kernel tick is part of the plan). Until a step falls due
// that is one comparison. The ration keeps the realtime time on each CPU in any window of one
// period at most 80% of the runtime:
//  - With two CPUs or more to run on (the first four of the caller's affinity), the caller is
//    pinned to one of them and moved to the next before that one's share is spent (some
//    400 ms on each with the default budget), still at realtime: each CPU rests while the
//    thread runs on the other. The caller's own affinity is put back when it leaves the
//    realtime class.
//  - With one CPU (or a budget too small for that), all threads step out to SCHED_OTHER for
//    a stretch and back (~75 ms in, ~27 ms out with the default budget). Out of the class the
//    spinning thread keeps spinning, its nice value lowered as far as it may go so that
//    ordinary tasks take little of its CPU; the nice value is put back when it steps in again
//    and at the end of the run. On a busy machine, ordinary tasks still get some of those
//    stretches, which the moves between CPUs avoid.
//
// Where a step is made: a step keeps the thread off its work for a moment (a class switch some
// microseconds, a move tens to hundreds), so a due step is put off to a moment that suits the
// caller (step_placement.h): a capture names the slack before each slot boundary
// (Module2::SlackUntil), and the step is made in a slack longer than it takes, so never inside
// a conversion; a caller that names no slack gets a move at the first clock read after it has
// worked, and the other steps at once. The step costs the rule weighs are the figures measured
// here (below); a step put off longer than the plan allows is made at the next slack anyway.
//
// Moves: a CPU with nothing to run halts, and on a virtual machine waking it for the incoming
// thread is most of a move's cost. So when a move falls due, a helper thread at SCHED_IDLE is
// sent to spin on the target CPU (cpu_warmer.h), and the move waits until it is there: the
// thread then lands on a running CPU. The helper lives only while realtime is wanted, sleeps
// between moves and is left out of every class change made here.
//
// RLIMIT_RTTIME: a thread at realtime that has run for longer than the soft limit without
// blocking gets SIGXCPU, and at the hard limit SIGKILL. Stepping out of the class does not
// restart that count; only waking up from a sleep at realtime does. When the limit is finite,
// the ration asks for a block every half limit: the thread sleeps for some tens of
// microseconds at realtime, and longer only if the sleep did not really block (it shows in
// the thread's voluntary context switches): a sleep this short can end before the thread has
// left the CPU, and then nothing is restarted.
//
// Everything else runs on the calling thread: no timers or signals.

#include "linux_clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>

#include "platform_clock.h"

namespace valomer::timing {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The kernel's defaults, assumed when its settings cannot be read: rationing where none is
// needed costs a few class switches, a throttled capture costs a quarter of a record.
constexpr std::int64_t kDefaultRuntimeUs = 950'000;
constexpr std::int64_t kDefaultPeriodUs = 1'000'000;
constexpr int kPriorityBelowMax = 19;
constexpr int kLowestNice = -20;
constexpr int kHighestNice = 19;
// The first sleep of a block and the longest one: see "RLIMIT_RTTIME" above.
constexpr long kFirstBlockNs = 20'000;
constexpr long kLongestBlockNs = 1'280'000;
// What each step keeps the thread off its work, measured here with bench/schedule's `steps`
// mode (the figures are in the README) and rounded up: a step is made only in a slack at
// least this long. A cold move waits for a halted CPU to be woken; a warm one lands on the
// CPU where the warmer spins.
constexpr std::int64_t kColdMoveNs = 250'000;
constexpr std::int64_t kWarmMoveNs = 100'000;
constexpr std::int64_t kClassSwitchNs = 50'000;
constexpr std::int64_t kBlockNs = 100'000;

std::int64_t NowNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

std::int64_t CoarseNowNs() { return NowNs(CLOCK_MONOTONIC_COARSE); }

int CurrentTid() { return static_cast<int>(gettid()); }

id_t AsId(int tid) { return static_cast<id_t>(tid); }

int RealtimePriority() {
  return std::max(sched_get_priority_max(SCHED_FIFO) - kPriorityBelowMax,
                  sched_get_priority_min(SCHED_FIFO));
}

std::optional<std::int64_t> ReadProcInteger(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t got = read(fd, text, sizeof text);
  close(fd);
  if (got <= 0) return std::nullopt;
  return ParseProcInteger(std::string_view(text, static_cast<std::size_t>(got)));
}

std::int64_t SoftRealtimeBurstUs() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  constexpr auto kMax = static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit.rlim_cur, kMax));
}

std::int64_t CoarseGrainNs() {
  timespec grain{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &grain) != 0) return 0;
  return static_cast<std::int64_t>(grain.tv_sec) * kNsPerSecond + grain.tv_nsec;
}

// Calls visit(tid) for every thread of this process; for the calling thread alone when the
// list cannot be read.
template <typename Visit>
void ForEachThread(Visit visit) {
  const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    visit(CurrentTid());
    return;
  }
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = buffer + at + offsetof(dirent64, d_name);
      const char* end = name + std::strlen(name);
      int tid = 0;
      const auto parsed = std::from_chars(name, end, tid);  // "." and ".." are no number
      if (parsed.ec == std::errc{} && parsed.ptr == end && tid > 0) visit(tid);
      if (length == 0) break;
      at += length;
    }
  }
  close(fd);
}

// Returns whether the calling thread got the class; other threads' refusals (or their end in
// the meantime) change nothing. `spare` (the CPU warmer) keeps its own class.
bool SetAllThreads(bool realtime, int spare) {
  sched_param param{};
  param.sched_priority = realtime ? RealtimePriority() : 0;
  const int policy = realtime ? SCHED_FIFO : SCHED_OTHER;
  const int self = CurrentTid();
  bool selfAccepted = false;
  ForEachThread([&](int tid) {
    if (tid == spare) return;
    bool accepted = sched_setscheduler(tid, policy, &param) == 0;
    // RealtimeKit's grant comes with SCHED_RESET_ON_FORK, which only a privileged caller may
    // clear: the way back to the normal class keeps it.
    if (!accepted && !realtime && errno == EPERM) {
      accepted = sched_setscheduler(tid, policy | SCHED_RESET_ON_FORK, &param) == 0;
    }
    if (tid == self) selfAccepted = accepted;
  });
  return selfAccepted;
}

// See "RLIMIT_RTTIME" above: the count restarts only when the thread really blocked.
void BlockForAMoment() {
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  for (long pauseNs = kFirstBlockNs; pauseNs <= kLongestBlockNs; pauseNs *= 2) {
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    if (after.ru_nvcsw != before.ru_nvcsw) return;
  }
}

// The lowest nice value that RLIMIT_NICE allows without CAP_SYS_NICE: 20 - its soft value.
int NiceFloorOfRlimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return kHighestNice;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return kLowestNice;
  return std::min(20 - static_cast<int>(limit.rlim_cur), kHighestNice);
}

}  // namespace

std::uint64_t MonotonicCounter::Frequency() { return static_cast<std::uint64_t>(kNsPerSecond); }

std::uint64_t MonotonicCounter::Counter() {
  return static_cast<std::uint64_t>(NowNs(CLOCK_MONOTONIC));
}

std::optional<std::int64_t> ParseProcInteger(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return value;
}

RealtimeLimits ReadSystemRealtimeLimits() {
  RealtimeLimits limits;
  const auto runtime = ReadProcInteger("/proc/sys/kernel/sched_rt_runtime_us");
  const auto period = ReadProcInteger("/proc/sys/kernel/sched_rt_period_us");
  const bool known = runtime.has_value() && period.has_value() && *period > 0;
  limits.runtimeUs = known ? *runtime : kDefaultRuntimeUs;
  limits.periodUs = known ? *period : kDefaultPeriodUs;
  limits.burstUs = SoftRealtimeBurstUs();
  limits.clockGrainNs = CoarseGrainNs();
  return limits;
}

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

// See "RealtimeKit" above: the request again, its answer looked for later.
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
  const std::string_view text = RealtimeOutcomeText(outcome_);
  std::fprintf(stderr, "valomer: %.*s; the run goes on at the normal class\n",
               static_cast<int>(text.size()), text.data());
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

CounterServices& DefaultCounter() {
  static MonotonicCounter counter;
  return counter;
}

PriorityServices& DefaultPriority() {
  static LinuxPriority priority;
  return priority;
}

}  // namespace valomer::timing
