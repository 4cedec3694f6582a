#include "capture_schedule.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "converter.h"
#include "module1.h"
#include "module2.h"

namespace valomer::scope {

namespace {

bool StopAsked(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Spins until the clock reaches `boundary`; returns the reading that ended the wait. The
// first reading also names the wait as slack, so that the timing layer makes any step of its
// own there rather than inside a conversion.
double SpinUntil(double boundary) {
  double now = Module2::SlackUntil(boundary);
  while (now < boundary) now = Module2::ElapsedMs();
  return now;
}

// Module2's 16-bit flags are true with every bit set (-1); SetRealtime takes any non-zero value
// as on.
constexpr std::int16_t kTrue = -1;

// From the supply (and, for a record of its own, the realtime class) on to both off again, on
// every way out of the record, an exception from a port call included: the module is never
// left supplied, nor the process at realtime unless a run holds the class. Within a run the
// hold is asked after the supply, as a record of its own asks, so that the first record's order
// is the same either way.
class Supplied {
 public:
  explicit Supplied(RealtimeHold* run) : ownRealtime_(run == nullptr) {
    Module1::SetTxd(1);
    if (ownRealtime_) {
      Module2::SetRealtime(kTrue);
    } else {
      run->Hold();
    }
  }
  ~Supplied() {
    if (ownRealtime_) Module2::SetRealtime(0);
    Module1::SetTxd(0);
  }
  Supplied(const Supplied&) = delete;
  Supplied& operator=(const Supplied&) = delete;

 private:
  bool ownRealtime_;
};

void NoteLateness(ScheduleOutcome& outcome, double lateMs) {
  outcome.worstLateMs = std::max(outcome.worstLateMs, lateMs);
  if (lateMs >= kSampleSpacingMs) ++outcome.lateSamples;
}

// What starts the record: the trigger's edge, once the ring before it is full; without a
// trigger the first conversion, with no samples kept before it.
class RecordStart {
 public:
  explicit RecordStart(const Trigger& trigger) : triggered_(trigger.On()), watch_(trigger) {}
  // Every conversion goes through the watch, so that it arms while the ring fills.
  bool At(int value, bool ringFull) { return (watch_.Fires(value) || !triggered_) && ringFull; }

 private:
  bool triggered_;
  EdgeWatch watch_;
};

// The record from a port that streams it whole: the values stored, the starts on the device's
// schedule.
ScheduleOutcome TakeStreamedRecord(link::RecordStreaming& streaming, std::span<std::int16_t> store, int last,
                                   const std::atomic<bool>* stop, std::span<double> startsMs) {
  ScheduleOutcome outcome;
  const link::StreamedRecord record = streaming.TakeRecord(Module1::PortHandle, last, stop);
  outcome.stopped = record.stopped;
  // A whole record, or on a stop the samples taken before it; anything else stores nothing.
  const bool whole = record.failure.empty() && record.values.size() == static_cast<std::size_t>(last);
  const bool cut = record.failure.empty() && record.stopped && record.values.size() < static_cast<std::size_t>(last);
  if (!whole && !cut) {
    outcome.failed = true;
    return outcome;
  }
  const int taken = static_cast<int>(record.values.size());
  for (int i = 1; i <= taken; ++i) {
    const auto at = static_cast<std::size_t>(i);
    store[at] = record.values[at - 1];
    if (at < startsMs.size()) startsMs[at] = kSampleSpacingMs * static_cast<double>(i - 1);
  }
  outcome.taken = taken;
  if (record.mayHaveStalled) {
    outcome.deviceMayHaveStalled = true;
    outcome.lateSamples = taken;
    outcome.worstLateMs = record.overrunMs;
  }
  return outcome;
}

// A record on the lines; `run`, when given, holds the realtime class instead of the record.
ScheduleOutcome TakeLineRecord(RealtimeHold* run, std::span<std::int16_t> store, int count,
                               const std::atomic<bool>* stop, const Trigger& trigger, std::span<double> startsMs) {
  const int last = std::min(count, static_cast<int>(store.size()) - 1);
  ScheduleOutcome outcome;
  if (last < 1) return outcome;
  if (!trigger.On()) {
    if (link::RecordStreaming* streaming = Module1::PortStreaming()) {
      return TakeStreamedRecord(*streaming, store, last, stop, startsMs);
    }
  }
  const auto noteStart = [startsMs](int i, double at) {
    if (static_cast<std::size_t>(i) < startsMs.size()) startsMs[static_cast<std::size_t>(i)] = at;
  };
  const int before = trigger.On() ? PretriggerSamples(last) : 0;
  // The ring: each sample's value, how late its conversion started and when, on the clock from
  // its start. Sized before the realtime stretch begins, so that nothing is allocated inside it.
  struct Taken {
    std::int16_t value = 0;
    double lateMs = 0.0;
    double startMs = 0.0;
  };
  std::vector<Taken> ring(static_cast<std::size_t>(before));
  const double timeoutMs = trigger.timeoutS * 1000.0;
  RecordStart recordStart(trigger);

  const Supplied supplied(run);
  Module2::StartClock();
  // The module has only just been supplied: its first conversion is thrown away.
  static_cast<void>(link::AD());
  std::int64_t slot = 0;         // conversions taken since the clock start
  double lateMs = 0.0;           // how late the coming conversion starts
  double now = Module2::ElapsedMs();  // the clock when the coming conversion starts
  double originMs = 0.0;         // the clock where the record's sample 1's slot begins
  // Up to the record's start: into the ring, until the start comes (at once without a trigger).
  for (;;) {
    if (StopAsked(stop)) {
      outcome.stopped = true;
      return outcome;
    }
    if (timeoutMs > 0.0 && now >= timeoutMs) {
      outcome.timedOut = true;
      return outcome;
    }
    // AD gives whole numbers 0..255, so the conversion loses nothing.
    const Taken sample{static_cast<std::int16_t>(link::AD()), lateMs, now};
    const bool full = slot >= before;
    ++slot;
    if (recordStart.At(sample.value, full)) {
      // Conversion `slot` starts the record as sample before + 1; sample 1, the ring's oldest,
      // is conversion slot - before, whose slot began 0.2 ms per conversion before it on the
      // clock. The starts are given from there.
      originMs = kSampleSpacingMs * static_cast<double>(slot - 1 - before);
      // The ring's oldest entry is the one the next sample would overwrite.
      for (int k = 0; k < before; ++k) {
        const Taken& kept = ring[static_cast<std::size_t>((slot - 1 + k) % before)];
        store[static_cast<std::size_t>(k + 1)] = kept.value;
        noteStart(k + 1, kept.startMs - originMs);
        if (k > 0) NoteLateness(outcome, kept.lateMs);
      }
      store[static_cast<std::size_t>(before + 1)] = sample.value;
      noteStart(before + 1, sample.startMs - originMs);
      // Sample 1 is due when it comes; every later one at its slot.
      if (before > 0) NoteLateness(outcome, sample.lateMs);
      outcome.taken = before + 1;
      break;
    }
    if (before > 0) ring[static_cast<std::size_t>((slot - 1) % before)] = sample;
    const double boundary = kSampleSpacingMs * static_cast<double>(slot);
    now = SpinUntil(boundary);
    lateMs = now - boundary;
  }
  // The record's first sample is in: its slot's wait, then the rest of the record.
  double start = now;
  for (int i = before + 1; i <= last; ++i) {
    if (i > before + 1) {
      if (StopAsked(stop)) {
        outcome.stopped = true;
        break;
      }
      noteStart(i, start - originMs);
      store[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(link::AD());
      outcome.taken = i;
      ++slot;
    }
    const double boundary = kSampleSpacingMs * static_cast<double>(slot);
    start = SpinUntil(boundary);
    if (i < last) NoteLateness(outcome, start - boundary);
  }
  return outcome;
}

}  // namespace

void RealtimeHold::Hold() {
  if (held_) return;
  Module2::SetRealtime(kTrue);
  held_ = true;
}

void RealtimeHold::Release() {
  if (!held_) return;
  held_ = false;
  Module2::SetRealtime(0);
}

ScheduleOutcome TakeRecord(std::span<std::int16_t> store, int count, const std::atomic<bool>* stop,
                           std::span<double> startsMs) {
  return TakeRecord(store, count, stop, Trigger{}, startsMs);
}

ScheduleOutcome TakeRecord(std::span<std::int16_t> store, int count, const std::atomic<bool>* stop,
                           const Trigger& trigger, std::span<double> startsMs) {
  return TakeLineRecord(nullptr, store, count, stop, trigger, startsMs);
}

ScheduleOutcome TakeRecord(RealtimeHold& hold, std::span<std::int16_t> store, int count,
                           const std::atomic<bool>* stop, const Trigger& trigger, std::span<double> startsMs) {
  return TakeLineRecord(&hold, store, count, stop, trigger, startsMs);
}

}  // namespace valomer::scope
