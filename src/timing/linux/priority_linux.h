#pragma once
// The priority services under Module2 on Linux: SCHED_FIFO for every thread of the process as
// the realtime class (or, where that is refused, RealtimeKit's realtime class for the spinning
// thread), rationed to the kernel's realtime budget. This folder's README tells how.

#include <sched.h>
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <memory>

#include "clock_services.h"
#include "cpu_warmer_linux.h"
#include "realtime_kit.h"
#include "realtime_ration.h"
#include "step_placement.h"

namespace valomer::timing {

// How long the whole conversation with RealtimeKit may take, before a capture starts.
inline constexpr std::int64_t kRealtimeKitBudgetNs = 250'000'000;
// How long RealtimeKit may take to answer a request for the realtime class again, in the run
// (the run never waits for it; only its end does, for an answer still due).
inline constexpr std::int64_t kRealtimeKitRenewalNs = 1'000'000'000;

class LinuxPriority final : public PriorityServices {
 public:
  // With the limits of this process, and the CPUs the constructing thread may run on (at most
  // `maxPlaces` of them) as the places to hop between. RLIMIT_RTTIME is read again at every
  // request for the realtime class. `realtimeKit` is asked when the plain request is refused.
  explicit LinuxPriority(int maxPlaces = kMaxPlaces);
  explicit LinuxPriority(const RealtimeLimits& limits, int maxPlaces = kMaxPlaces,
                         RealtimeKitConnector& realtimeKit = SystemBusRealtimeKit());

  void SetRealtimeClass(bool on) override;
  void OnClockRead() override;
  void OnSlack(std::int64_t slackNs) override;
  std::uint64_t StepsMade() const override { return stepsMade_; }
  RealtimeOutcome LastRealtimeOutcome() const override { return outcome_; }

  const RealtimeRation& Ration() const { return ration_; }
  // The helper that keeps a move's target CPU awake: running only while realtime is wanted
  // with two places or more.
  const CpuWarmer& Warmer() const { return warmer_; }

 private:
  // Who put the spinning thread at realtime: this backend (and so it may again, and covers
  // every thread), or RealtimeKit (the one thread, once per run).
  enum class Grant { None, Direct, RealtimeKit };

  struct Places {
    std::array<int, kMaxPlaces> cpus{};
    int count = 1;
  };
  static Places AllowedPlaces(int maxPlaces);

  void NoteDueStep(std::int64_t nowNs);
  bool IsMove(RationStep step) const;
  int TargetCpu() const;
  void WarmTarget();
  std::int64_t CostOf(RationStep step) const;
  void MakePendingStep();
  Grant EnterRealtime();
  Grant AskRealtimeKit();
  void RenewRealtimeKitGrant();
  void TakeRenewalAnswer(std::int64_t waitNs);
  void ReportRefusal() const;
  void PlanForStepIns(bool requested);
  void FollowRealtimeTimeLimit();
  bool LowerRealtimeTimeLimit(std::int64_t maxUs);
  void PutBackRealtimeTimeLimit();
  bool StillRealtime() const;
  void Carry(RationStep step);
  void StepIn();
  void Hop();
  void StepOut();
  bool PinToPlace();
  void Unpin();
  void GiveUp();
  void LowerCallerNice();
  void RestoreCallerNice();

  RealtimeLimits limits_;
  Places places_;
  RealtimeRation ration_;
  RealtimeKitConnector& realtimeKit_;
  // The conversation that got RealtimeKit's grant, kept for the run to ask again after a step
  // out of the class; the priority it granted; whether such a request awaits its answer.
  std::unique_ptr<RealtimeKit> kit_;
  std::uint32_t kitPriority_ = 0;
  bool renewalAwaited_ = false;
  Grant grant_ = Grant::None;
  RealtimeOutcome outcome_ = RealtimeOutcome::NotAsked;
  rlimit savedRealtimeTime_{};  // RLIMIT_RTTIME before RealtimeKit's maximum was applied
  bool realtimeTimeLowered_ = false;
  int callerTid_ = 0;   // the thread that asked for realtime: the one that spins
  int callerNice_ = 0;  // its nice value before the run
  bool niceLowered_ = false;
  bool niceFromKit_ = false;  // RealtimeKit set it, for the whole run
  cpu_set_t callerCpus_{};  // the CPUs it may use, put back when it leaves realtime
  bool pinned_ = false;
  StepPlacement placement_;
  bool warmAsked_ = false;  // the warmer was sent to the pending move's target
  std::uint64_t stepsMade_ = 0;
  CpuWarmer warmer_;  // last: stopped first when the object goes
};

}  // namespace valomer::timing
