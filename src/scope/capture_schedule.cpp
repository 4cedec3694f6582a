#include "capture_schedule.h"

#include <algorithm>
#include <cstddef>

#include "converter.h"
#include "module1.h"
#include "module2.h"

namespace valomer::scope {

namespace {

bool StopAsked(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Spins until the clock reaches `boundary`; returns the reading that ended the wait.
double SpinUntil(double boundary) {
  double now = Module2::ElapsedMs();
  while (now < boundary) now = Module2::ElapsedMs();
  return now;
}

void NoteLateness(ScheduleOutcome& outcome, double lateMs) {
  outcome.worstLateMs = std::max(outcome.worstLateMs, lateMs);
  if (lateMs >= kSampleSpacingMs) ++outcome.lateSamples;
}

}  // namespace

ScheduleOutcome TakeRecord(std::span<std::int16_t> store, int count, const std::atomic<bool>* stop) {
  const int last = std::min(count, static_cast<int>(store.size()) - 1);
  ScheduleOutcome outcome;
  Module1::SetTxd(1);
  Module2::SetRealtime(-1);
  Module2::StartClock();
  // The module has only just been supplied: its first conversion is thrown away.
  static_cast<void>(link::AD());
  for (int i = 1; i <= last; ++i) {
    if (StopAsked(stop)) {
      outcome.stopped = true;
      break;
    }
    // AD gives whole numbers 0..255, so the conversion loses nothing.
    store[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(link::AD());
    outcome.taken = i;
    const double boundary = kSampleSpacingMs * i;
    const double startOfNext = SpinUntil(boundary);
    if (i < last) NoteLateness(outcome, startOfNext - boundary);
  }
  Module2::SetRealtime(0);
  Module1::SetTxd(0);
  return outcome;
}

}  // namespace valomer::scope
