/*
 * Turns a RealtimeOutcome into two answers: whether the spinning thread really runs at the raised
 * class, and the phrase an operator message ends with. Both functions are pure lookups, keep no
 * state and may be called in any order.
 */
#include "realtime_outcome.h"

namespace valomer::timing {

// True for just three outcomes; RealtimeKitNotRenewed and TimeCriticalRefused count as not
// granted, since the thread ended up outside the class or without time-critical priority.
bool IsGranted(RealtimeOutcome outcome) {
  return outcome == RealtimeOutcome::GrantedDirectly ||
         outcome == RealtimeOutcome::GrantedByRealtimeKit ||
         outcome == RealtimeOutcome::HighClassGranted;
}

std::string_view RealtimeOutcomeText(RealtimeOutcome outcome) {
  // Every enumerator has its case and there is no default, so a compiler warning on unhandled
  // enumerators can catch a new one left out here.
  switch (outcome) {
    case RealtimeOutcome::NotAsked:
      return "realtime class not asked for";
    case RealtimeOutcome::Unknown:
      return "realtime class asked for, not known whether granted";
    case RealtimeOutcome::GrantedDirectly:
      return "realtime class granted";
    case RealtimeOutcome::GrantedByRealtimeKit:
      return "realtime class granted by RealtimeKit";
    case RealtimeOutcome::RealtimeKitNotRenewed:
      return "realtime class granted by RealtimeKit, but not again after a step out of the "
             "class (RealtimeKit refused or was gone; it limits how often a user may ask)";
    case RealtimeOutcome::HighPriorityOnly:
      return "realtime class refused, RealtimeKit gave a high priority only";
    case RealtimeOutcome::NoRealtimeKit:
      return "realtime class refused, no RealtimeKit on the system bus";
    case RealtimeOutcome::RealtimeKitTimedOut:
      return "realtime class refused, RealtimeKit did not answer in time";
    case RealtimeOutcome::RealtimeKitRefused:
      return "realtime class refused, by RealtimeKit too";
    case RealtimeOutcome::NoBudget:
      return "realtime class not used, the system's limits leave it too little time";
    case RealtimeOutcome::Refused:
      return "realtime class refused";
    case RealtimeOutcome::HighClassGranted:
      return "high priority class granted, the capturing thread time-critical";
    case RealtimeOutcome::HighClassRefused:
      return "high priority class refused";
    case RealtimeOutcome::TimeCriticalRefused:
      return "high priority class granted, but the capturing thread not made time-critical";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; it falls
  // back to the plain refusal phrase.
  return "realtime class refused";
}

}  // namespace valomer::timing
