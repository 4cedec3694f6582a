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

// Spins until the clock reaches `boundary`; returns the reading that ended the wait. The
// first reading also names the wait as slack, so that the timing layer makes any step of its
// own there rather than inside a conversion.
double SpinUntil(double boundary) {
  double now = Module2::SlackUntil(boundary);
  while (now < boundary) now = Module2::ElapsedMs();
  return now;
}

// From the supply and the realtime class on to both off again, on every way out of the
// record, an exception from a port call included: the module is never left supplied nor the
// process at realtime.
class RealtimeWindow {
 public:
  RealtimeWindow() {
    Module1::SetTxd(1);
    Module2::SetRealtime(-1);
  }
  ~RealtimeWindow() {
    Module2::SetRealtime(0);
    Module1::SetTxd(0);
  }
  RealtimeWindow(const RealtimeWindow&) = delete;
  RealtimeWindow& operator=(const RealtimeWindow&) = delete;
};

void NoteLateness(ScheduleOutcome& outcome, double lateMs) {
  outcome.worstLateMs = std::max(outcome.worstLateMs, lateMs);
  if (lateMs >= kSampleSpacingMs) ++outcome.lateSamples;
}

}  // namespace

ScheduleOutcome TakeRecord(std::span<std::int16_t> store, int count, const std::atomic<bool>* stop,
                           std::span<double> startsMs) {
  const int last = std::min(count, static_cast<int>(store.size()) - 1);
  const auto noteStart = [startsMs](int i, double at) {
    if (static_cast<std::size_t>(i) < startsMs.size()) startsMs[static_cast<std::size_t>(i)] = at;
  };
  ScheduleOutcome outcome;
  const RealtimeWindow window;
  Module2::StartClock();
  // The module has only just been supplied: its first conversion is thrown away.
  static_cast<void>(link::AD());
  double start = Module2::ElapsedMs();
  for (int i = 1; i <= last; ++i) {
    if (StopAsked(stop)) {
      outcome.stopped = true;
      break;
    }
    noteStart(i, start);
    // AD gives whole numbers 0..255, so the conversion loses nothing.
    store[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(link::AD());
    outcome.taken = i;
    const double boundary = kSampleSpacingMs * i;
    start = SpinUntil(boundary);
    if (i < last) NoteLateness(outcome, start - boundary);
  }
  return outcome;
}

}  // namespace valomer::scope
