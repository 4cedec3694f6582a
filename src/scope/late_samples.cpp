#include "late_samples.h"

#include <cstdio>

namespace valomer::scope {

std::string_view LikelyLateCause(timing::RealtimeOutcome realtime) {
  switch (realtime) {
    case timing::RealtimeOutcome::NotAsked:
    case timing::RealtimeOutcome::Unknown:
      return kLikelyLateCause;
    case timing::RealtimeOutcome::GrantedDirectly:
    case timing::RealtimeOutcome::GrantedByRealtimeKit:
      return "the port's line calls may be too slow (USB adapter?) or other work held the CPU";
    default:
      return timing::RealtimeOutcomeText(realtime);
  }
}

std::string LateSamplesLine(const ScheduleOutcome& outcome, int count, std::string_view cause) {
  if (outcome.lateSamples <= 0) return {};
  char head[96];
  std::snprintf(head, sizeof head, "capture: %d of %d samples started late, worst %.1f ms",
                outcome.lateSamples, count, outcome.worstLateMs);
  std::string line = head;
  if (!cause.empty()) {
    line += "; ";
    line += cause;
  }
  return line;
}

}  // namespace valomer::scope
