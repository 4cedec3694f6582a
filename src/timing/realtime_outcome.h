#pragma once
// What became of the last request for the realtime class, as a priority backend can tell it,
// and a short phrase for each answer that a message to the operator can end with.

#include <string_view>

namespace valomer::timing {

enum class RealtimeOutcome {
  NotAsked,              // no request for the realtime class yet
  Unknown,               // asked for; the platform does not say whether it was granted
  GrantedDirectly,       // granted on asking (a realtime priority limit, a capability, root)
  GrantedByRealtimeKit,  // refused on asking, then granted by RealtimeKit
  RealtimeKitNotRenewed,  // granted by RealtimeKit, and not again after a step out of the class
  HighPriorityOnly,      // refused, also by RealtimeKit, which raised the priority instead
  NoRealtimeKit,         // refused, and no RealtimeKit on the system bus to ask
  RealtimeKitTimedOut,   // refused, and RealtimeKit did not answer in time
  RealtimeKitRefused,    // refused, by RealtimeKit too
  NoBudget,              // the system's limits leave too little realtime time to use it
  Refused,               // refused for another reason than a missing privilege
  // Windows, which is asked for the high class and a time-critical capturing thread instead:
  HighClassGranted,      // both granted
  HighClassRefused,      // the process is not at the high class (nor above it)
  TimeCriticalRefused,   // the high class granted, the capturing thread not made time-critical
};

// True for the outcomes in which the spinning thread runs at the realtime class (on Windows: at
// the high class, time-critical).
bool IsGranted(RealtimeOutcome outcome);

// One lower-case phrase, e.g. "realtime class refused, no RealtimeKit on the system bus".
std::string_view RealtimeOutcomeText(RealtimeOutcome outcome);

}  // namespace valomer::timing
