#include "late_samples.h"

#include <cstdio>

namespace valomer::scope {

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
