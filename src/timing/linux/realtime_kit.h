#pragma once
// RealtimeKit: the desktop's service (org.freedesktop.RealtimeKit1 on the system bus) that
// gives a realtime priority, or failing that a better nice value, to a thread of an
// unprivileged process, provided that the process's hard RLIMIT_RTTIME is no larger than the
// service's RTTimeUSecMax.
//
// The Linux priority backend asks it once per run, when its own request for the realtime class
// is refused, before the clock starts. Two pieces: a narrow interface to one conversation with
// the service (the real one over sd-bus, sd_bus_realtime_kit.cpp; tests use their own), and
// AskRealtimeKit, the order of the questions and what follows from each answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "realtime_outcome.h"

namespace valomer::timing {

// How one call to the service ended.
enum class KitReply {
  Done,      // answered, and agreed
  Absent,    // no system bus, no such service on it, or the connection was lost
  TimedOut,  // no answer within the conversation's time
  Refused,   // answered with an error (no permission, a limit of the service, a bad value)
};

struct KitNumber {
  KitReply reply = KitReply::Absent;
  std::int64_t value = 0;  // meaningful only when reply is Done
};

// One conversation with the service: each call waits at most until the conversation's time is
// up, all calls together included, and answers on the calling thread.
class RealtimeKit {
 public:
  virtual ~RealtimeKit() = default;
  // An integer property of org.freedesktop.RealtimeKit1: "MaxRealtimePriority",
  // "RTTimeUSecMax", "MinNiceLevel".
  virtual KitNumber Property(const char* name) = 0;
  // The realtime class, for the thread `thread` (a kernel thread id of the calling process).
  virtual KitReply MakeThreadRealtime(std::uint64_t thread, std::uint32_t priority) = 0;
  // The normal class at nice value `nice`.
  virtual KitReply MakeThreadHighPriority(std::uint64_t thread, std::int32_t nice) = 0;

  // The realtime request again, later in the run (a grant ends when its thread steps out of
  // the class): sent without waiting, so that it fits in a slack of some microseconds, and
  // answered within `answerNs` or taken as TimedOut. The conversation's own time does not
  // bound it. One request at a time: a new one is not sent while one is awaited.
  virtual void SendThreadRealtime(std::uint64_t thread, std::uint32_t priority,
                                  std::int64_t answerNs) = 0;
  // The answer to the last SendThreadRealtime, waiting at most `waitNs` for it (0: only a
  // look at what has arrived, no wait); nothing while it is still awaited, or when nothing was
  // sent. An answer is given once.
  virtual std::optional<KitReply> Answer(std::int64_t waitNs) = 0;
};

// Where conversations come from: the system bus, or a test's stand-in.
class RealtimeKitConnector {
 public:
  virtual ~RealtimeKitConnector() = default;
  // A conversation that ends within `budgetNs` from now. Never fails: when the service cannot
  // be reached, every call of the conversation answers Absent.
  virtual std::unique_ptr<RealtimeKit> Connect(std::int64_t budgetNs) = 0;
};

// RealtimeKit on the system bus (DBUS_SYSTEM_BUS_ADDRESS, or the standard socket).
RealtimeKitConnector& SystemBusRealtimeKit();

struct KitResult {
  RealtimeOutcome outcome = RealtimeOutcome::NoRealtimeKit;
  // MakeThreadRealtime was granted, or went unanswered: a slow service may still grant it
  // later, so the thread must be treated as realtime (its RLIMIT_RTTIME kept and rationed).
  bool mayBeRealtime = false;
  // MakeThreadHighPriority was asked (and not refused): the thread's nice value may have
  // changed.
  bool mayHaveNewNice = false;
  // The realtime priority asked for (the wanted one, capped at the service's maximum); 0 when
  // realtime was not asked for.
  std::uint32_t priority = 0;
};

// Asks for the realtime class for `thread` at `wantedPriority`, capped at the service's
// MaxRealtimePriority, and falls back to its best nice value (MinNiceLevel) when realtime is
// refused. Before the realtime request, `limitRealtimeTime(RTTimeUSecMax)` must bring the
// process's RLIMIT_RTTIME within that maximum and say whether the thread can still be kept
// within the new limit; when it cannot, realtime is not asked for.
//
// The questions, in order, each only if the one before was answered:
//   Get MaxRealtimePriority, Get RTTimeUSecMax, [limit], MakeThreadRealtime,
//   and when that is refused: Get MinNiceLevel, MakeThreadHighPriority.
// With `highPriorityFirst` (for a thread that will step out of the realtime class and spin on
// at the normal class), the best nice value is asked for before the realtime class, which
// keeps it:
//   Get MaxRealtimePriority, Get RTTimeUSecMax, [limit], Get MinNiceLevel,
//   MakeThreadHighPriority, MakeThreadRealtime.
KitResult AskRealtimeKit(RealtimeKit& kit, std::uint64_t thread, int wantedPriority,
                         const std::function<bool(std::int64_t maxUs)>& limitRealtimeTime,
                         bool highPriorityFirst = false);

}  // namespace valomer::timing
