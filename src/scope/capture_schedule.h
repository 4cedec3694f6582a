#pragma once
// The sampling schedule of one record, free of any toolkit so that the window's capture run,
// the command-line recorder and the capture benchmark share it.

#include <atomic>
#include <cstdint>
#include <span>

#include "trigger.h"

namespace valomer::scope {

// Samples are 0.2 ms apart: slot boundary i lies 0.2 x i ms after the clock start.
inline constexpr double kSampleSpacingMs = 0.2;

// What the schedule came to. A sample's lateness is how long after its due time its conversion
// started: sample 1 is due when the thrown-away conversion ends, sample i (i >= 2) at boundary
// i - 1. A sample that starts a whole slot late or more shows that the conversions did not fit
// their slots (a slow port) or that the thread was kept from running.
struct ScheduleOutcome {
  int taken = 0;              // samples stored: the count, or fewer when a stop was asked for
  int lateSamples = 0;        // samples that started a whole slot or more after their due time
  double worstLateMs = 0.0;   // the largest lateness of any sample
  bool stopped = false;       // a stop request ended the record early
  bool timedOut = false;      // a trigger's edge did not come within its time-out: no record
  // Streamed records only (below): the port could not take the record (it said why in its own
  // line), and no sample was stored; or its device's clock may have stopped on the way, so
  // that every sample counts as late.
  bool failed = false;
  bool deviceMayHaveStalled = false;
};

// Takes one record into store[1..count] from the converter on the open port: supply on,
// realtime priority, clock start, one conversion that is thrown away, then for each sample a
// conversion followed by a spin on the clock up to its slot boundary; then normal priority and
// supply off. Boundaries are absolute: after a conversion that overran its slot the next one
// follows at once, so no sample is dropped and the schedule catches up by itself.
// Index 0 and everything above `count` are left alone; a count past the store's end stops there.
// `stop`, when given, is read before each sample (a signal handler may set it): once it is set,
// no further sample is taken, and the priority and the supply are put back as after a whole
// record.
// `startsMs`, when given, gets at index i when sample i's conversion started, in ms on the
// record's clock (0 at the clock start, where sample 1's slot begins): for sample 1 the reading
// after the thrown-away conversion, for each later one the reading that ended the wait before
// it. A sample on schedule starts at 0.2 x (i - 1) ms, give or take one clock read. Indexed as
// the store, written for the samples taken only; a span shorter than the store is filled as
// far as it reaches.
ScheduleOutcome TakeRecord(std::span<std::int16_t> store, int count,
                           const std::atomic<bool>* stop = nullptr, std::span<double> startsMs = {});

// The same with a trigger (one that is off takes the record above). Conversions run on the
// same 0.2 ms slots from the clock start, first into a ring that keeps the last tenth of a
// record, until the trigger's edge comes; that sample becomes sample PretriggerSamples + 1,
// the ring's samples (oldest first) the ones before it, and the record goes on from there on
// the same schedule. The edge is looked for only once the ring is full. The store is written
// only once the edge has come: a time-out (`timeoutS` on the clock from its start) or a stop
// request during the wait leaves it as it was, with `taken` 0. Lateness is counted over the
// record's samples as above, the ring's included. `startsMs` as above, on the same clock and from
// the same origin: where sample 1's slot begins, which on a trigger is the ring's oldest
// conversion's slot, 0.2 ms per conversion after the clock start; a sample on schedule thus
// starts at 0.2 x (i - 1) ms as without a trigger. Left alone where the store is.
//
// On a port whose device clocks a whole record out by itself (Module1::PortStreaming), a record
// without a trigger is taken that way: the same line sequence, each conversion exactly 0.2 ms
// after the last by the device's clock, no realtime class needed; sample i's start is then
// 0.2 x (i - 1) ms. Where the device's clock may have stopped, every sample counts as late and
// the worst lateness is how much longer the record took than its stream. A trigger needs the
// host to watch each value as it comes, so a triggered record takes the line path.
ScheduleOutcome TakeRecord(std::span<std::int16_t> store, int count, const std::atomic<bool>* stop,
                           const Trigger& trigger, std::span<double> startsMs = {});

// The realtime class held over a run of records (the window's repeated records, the recorder's
// --count), where each record would otherwise ask for it and give it back. Asking costs: where
// RealtimeKit grants the class it answers a user only so many requests in a while (25 in 20 s
// as Debian ships it), so a run of short records asking once each would be refused after a few
// seconds and go on at the normal class. Held, the class is asked for once, by the run's first
// record that spins on the host's clock (a port that streams its records needs none), and
// given back by Release or at the end of the hold's scope, whatever ended the run.
//
// Made, used and ended on the thread that takes the records: the class and, on Windows, the
// thread's priority are that thread's, and are put back on it.
class RealtimeHold {
 public:
  RealtimeHold() = default;
  ~RealtimeHold() { Release(); }
  RealtimeHold(const RealtimeHold&) = delete;
  RealtimeHold& operator=(const RealtimeHold&) = delete;

  // Asks for the class unless it is held already.
  void Hold();
  // Gives it back if it is held; a later Hold asks again.
  void Release();
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// The same record, but within a run that holds the realtime class: `hold` is asked to hold it
// (once for the run), and the class is left as it is at the end, the supply switched off as
// after any record.
ScheduleOutcome TakeRecord(RealtimeHold& hold, std::span<std::int16_t> store, int count,
                           const std::atomic<bool>* stop, const Trigger& trigger, std::span<double> startsMs = {});

}  // namespace valomer::scope
