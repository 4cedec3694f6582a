#include "step_placement.h"

namespace valomer::timing {

void StepPlacement::Reset() {
  pending_ = RationStep::None;
  slackNamed_ = false;
}

void StepPlacement::Due(RationStep step, std::int64_t nowNs, std::int64_t allowanceNs) {
  pending_ = step;
  allowanceNs_ = allowanceNs;
  dueNs_ = nowNs;
  lastReadNs_ = nowNs;
}

bool StepPlacement::NamesItsSlack(std::int64_t nowNs) const {
  return slackNamed_ && nowNs - lastSlackNs_ < kSlackWordLapseNs;
}

bool StepPlacement::AtClockRead(std::int64_t nowNs, bool isMove) {
  if (pending_ == RationStep::None) return false;
  const std::int64_t gapNs = nowNs - lastReadNs_;
  lastReadNs_ = nowNs;
  // The caller's own slack comes within a slot: a read between two of them may be inside a
  // conversion (the start pulse's wait).
  if (NamesItsSlack(nowNs)) return false;
  if (!isMove) return true;
  return gapNs >= kWorkBetweenReadsNs || nowNs - dueNs_ >= kLongestMoveDelayNs;
}

bool StepPlacement::AtSlack(std::int64_t nowNs, std::int64_t slackNs, std::int64_t costNs) {
  slackNamed_ = true;
  lastSlackNs_ = nowNs;
  lastReadNs_ = nowNs;
  if (pending_ == RationStep::None) return false;
  return slackNs >= costNs || nowNs - dueNs_ >= allowanceNs_;
}

}  // namespace valomer::timing
