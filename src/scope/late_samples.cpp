/*
 * Words the late-sample report for a record: how many samples started late, the worst lateness
 * with one decimal, and a likely cause. The cause comes from how the realtime request was
 * answered, unless the record says its device may have stalled.
 */
#include "late_samples.h"

#include <charconv>
#include <system_error>

namespace valomer::scope {

std::string_view LikelyLateCause(timing::RealtimeOutcome realtime) {
  switch (realtime) {
    case timing::RealtimeOutcome::NotAsked:
    case timing::RealtimeOutcome::Unknown:
      // With no answer known, the general cause names both the port and a refused realtime class.
      return kLikelyLateCause;
    case timing::RealtimeOutcome::GrantedDirectly:
    case timing::RealtimeOutcome::GrantedByRealtimeKit:
    case timing::RealtimeOutcome::HighClassGranted:
      return "the port's line calls may be too slow (USB adapter?) or other work held the CPU";
    default:
      // A failed request's own text names the way it failed.
      return timing::RealtimeOutcomeText(realtime);
  }
}

std::string LateSamplesSummary(const ScheduleOutcome& outcome, int count, std::string_view cause) {
  // Zero or negative counts give an empty string, which LateSamplesLine passes through without a
  // prefix.
  if (outcome.lateSamples <= 0) return {};
  // An English sentence, so a decimal point whatever the locale (to_chars looks at none).
  char worst[32];
  const auto written = std::to_chars(worst, worst + sizeof worst, outcome.worstLateMs, std::chars_format::fixed, 1);
  std::string summary = std::to_string(outcome.lateSamples) + " of " + std::to_string(count) +
                        " samples started late, worst " +
                        (written.ec == std::errc() ? std::string(worst, written.ptr) : std::string("?")) + " ms";
  // A possible device stall replaces any cause the caller gave.
  if (outcome.deviceMayHaveStalled) cause = kAdapterStallCause;
  // An empty cause leaves the summary without a trailing "; ".
  if (!cause.empty()) {
    summary += "; ";
    summary += cause;
  }
  return summary;
}

std::string LateSamplesLine(const ScheduleOutcome& outcome, int count, std::string_view cause) {
  std::string summary = LateSamplesSummary(outcome, count, cause);
  return summary.empty() ? summary : "capture: " + summary;
}

}  // namespace valomer::scope
