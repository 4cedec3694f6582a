#pragma once
// When a ration step that has fallen due is carried out, as a plain decision on times given to
// it: no clock, no system call. The Linux priority backend asks it on every clock read and at
// every slack its caller announces; tests drive it with made-up times.
//
// A step (a move to another CPU, a step out of or into the realtime class, a block) keeps the
// spinning thread off its work for some microseconds, a move up to a few hundred. A capture
// must not have that happen inside a conversion, whose start pulse and bit clock run on the
// port's line calls. So the caller says where it has nothing to do but wait: "my slack lasts
// this long from now" (Module2::SlackUntil, before each spin to a slot boundary). From the
// first such word on, a due step waits for a slack longer than the step is known to take. If
// none comes within the step's allowance (every conversion overran its slot, say), the step
// is made at the next slack whatever its length: between two conversions, still not inside
// one. The allowance (RationPlan::stepDelayNs) is small against the ration's margins, so a
// late step never brings the thread near the kernel's limits.
//
// A caller that never names its slack (WaitMs alone, a clock read before the first slack of a
// capture), or that has stopped naming it for a while, gets the rule that needs no word from
// it: a move is made at the first clock read that follows a gap between two reads long enough
// to show the caller worked in between (it has just finished something and now spins), or
// after a short while at the latest; any other step at once.

#include <cstdint>

#include "realtime_ration.h"

namespace valomer::timing {

// A gap this long between two clock reads means the caller worked in between (a conversion
// takes some microseconds); back-to-back reads of a spinning caller are tens of nanoseconds
// apart.
inline constexpr std::int64_t kWorkBetweenReadsNs = 400;
// Without slack words: how long a move may wait for such a gap.
inline constexpr std::int64_t kLongestMoveDelayNs = 2'000'000;
// Slack words are taken as current while they come at least this often: a capture names its
// slack once per 0.2 ms slot, or once per conversion when conversions overrun.
inline constexpr std::int64_t kSlackWordLapseNs = 2'000'000;

class StepPlacement {
 public:
  // Forgets any pending step and any slack word: a new run begins (or one ends).
  void Reset();

  // `step` fell due at `nowNs` and waits to be made (None: nothing to wait for), at most
  // `allowanceNs` for a slack that fits it (the ration plan's stepDelayNs).
  void Due(RationStep step, std::int64_t nowNs, std::int64_t allowanceNs);
  RationStep Pending() const { return pending_; }
  bool HasPending() const { return pending_ != RationStep::None; }
  // The pending step has been carried out.
  void Made() { pending_ = RationStep::None; }

  // At a clock read: whether the pending step is to be made now. `isMove`: it moves the
  // thread to another CPU.
  bool AtClockRead(std::int64_t nowNs, bool isMove);
  // At a slack of `slackNs` from `nowNs` (0 or less: none, the caller is late): whether the
  // pending step, which takes `costNs`, is to be made now.
  bool AtSlack(std::int64_t nowNs, std::int64_t slackNs, std::int64_t costNs);

  // Whether the caller names its slack (a word came within the lapse before `nowNs`).
  bool NamesItsSlack(std::int64_t nowNs) const;

 private:
  std::int64_t allowanceNs_ = 0;
  RationStep pending_ = RationStep::None;
  std::int64_t dueNs_ = 0;
  std::int64_t lastReadNs_ = 0;
  bool slackNamed_ = false;
  std::int64_t lastSlackNs_ = 0;
};

}  // namespace valomer::timing
