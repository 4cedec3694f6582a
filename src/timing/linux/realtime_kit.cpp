#include "realtime_kit.h"

#include <algorithm>

namespace valomer::timing {

namespace {

constexpr std::int64_t kLowestNice = -20;

RealtimeOutcome FailedOutcome(KitReply reply) {
  switch (reply) {
    case KitReply::Absent:
      return RealtimeOutcome::NoRealtimeKit;
    case KitReply::TimedOut:
      return RealtimeOutcome::RealtimeKitTimedOut;
    case KitReply::Done:
    case KitReply::Refused:
      break;
  }
  return RealtimeOutcome::RealtimeKitRefused;
}

// The fall-back when realtime is refused: the best nice value the service hands out.
KitResult AskForHighPriority(RealtimeKit& kit, std::uint64_t thread) {
  KitResult result;
  const KitNumber minNice = kit.Property("MinNiceLevel");
  if (minNice.reply != KitReply::Done) {
    result.outcome = FailedOutcome(minNice.reply);
    return result;
  }
  // A service that hands out no nice value below 0 has nothing to give over the default.
  if (minNice.value >= 0) {
    result.outcome = RealtimeOutcome::RealtimeKitRefused;
    return result;
  }
  const auto nice = static_cast<std::int32_t>(std::max(minNice.value, kLowestNice));
  const KitReply reply = kit.MakeThreadHighPriority(thread, nice);
  result.mayHaveNewNice = reply == KitReply::Done || reply == KitReply::TimedOut;
  result.outcome =
      reply == KitReply::Done ? RealtimeOutcome::HighPriorityOnly : FailedOutcome(reply);
  return result;
}

}  // namespace

KitResult AskRealtimeKit(RealtimeKit& kit, std::uint64_t thread, int wantedPriority,
                         const std::function<bool(std::int64_t maxUs)>& limitRealtimeTime,
                         bool highPriorityFirst) {
  KitResult result;
  // Both limits are read before anything is changed: a service that is absent or slow here
  // leaves the process as it was.
  const KitNumber maxPriority = kit.Property("MaxRealtimePriority");
  if (maxPriority.reply != KitReply::Done) {
    result.outcome = FailedOutcome(maxPriority.reply);
    return result;
  }
  const KitNumber maxRealtimeTime = kit.Property("RTTimeUSecMax");
  if (maxRealtimeTime.reply != KitReply::Done) {
    result.outcome = FailedOutcome(maxRealtimeTime.reply);
    return result;
  }
  const std::int64_t priority = std::min<std::int64_t>(wantedPriority, maxPriority.value);
  // The service checks the hard RLIMIT_RTTIME when it grants, so the limit comes first.
  if (priority < 1 || maxRealtimeTime.value <= 0 || !limitRealtimeTime(maxRealtimeTime.value)) {
    return AskForHighPriority(kit, thread);
  }
  // The nice value stays with the thread at realtime and comes back with it to the normal
  // class; asked for after the realtime class, it would take the thread out of it.
  KitResult high;
  if (highPriorityFirst) {
    high = AskForHighPriority(kit, thread);
    // A service gone or silent now would not answer the realtime request either.
    if (high.outcome == RealtimeOutcome::NoRealtimeKit ||
        high.outcome == RealtimeOutcome::RealtimeKitTimedOut) {
      return high;
    }
  }
  const KitReply reply = kit.MakeThreadRealtime(thread, static_cast<std::uint32_t>(priority));
  if (reply == KitReply::Refused) return highPriorityFirst ? high : AskForHighPriority(kit, thread);
  result.mayBeRealtime = reply == KitReply::Done || reply == KitReply::TimedOut;
  if (result.mayBeRealtime) result.priority = static_cast<std::uint32_t>(priority);
  result.mayHaveNewNice = high.mayHaveNewNice;
  result.outcome =
      reply == KitReply::Done ? RealtimeOutcome::GrantedByRealtimeKit : FailedOutcome(reply);
  return result;
}

}  // namespace valomer::timing
