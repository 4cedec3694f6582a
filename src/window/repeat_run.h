#pragma once
// RepeatRun: records one after another on a capture thread of its own, until a stop, each
// handed to the window's thread as soon as it is complete. The window's thread never waits on
// the capture: it learns of each record from its event loop, and only a stop joins the thread,
// which then ends within one sample.
//
// The capture thread takes each record as the Start button's single record is taken
// (scope::TakeRecord: supply and 0.2 ms schedule), but holds the realtime class for the whole
// run (scope::RealtimeHold: asked once, given back as the thread ends, so that RealtimeKit's
// limit on requests does not end the class a few seconds into a run), all on the capture
// thread, so that the class and on Windows the time-critical priority are its own. It alone
// touches the port (Module1) while the run lasts: whoever else wants the port stops the run
// first.
//
// Hand-over: three record buffers. The capture thread fills its own, then swaps it with the
// shared one under a lock held for a swap of two pointers; the window's thread swaps the shared
// one with the one it reads. Neither side copies under the lock or waits for the other, and a
// window that falls behind skips to the newest complete record.

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "capture_schedule.h"
#include "realtime_outcome.h"
#include "trigger.h"

namespace valomer::window {

// What each record of a run is taken with; the window sets it at the start and whenever a
// time-base button or the trigger changes, and the run reads it before each record.
struct RepeatSettings {
  int count = 0;          // samples per record
  int msPerDivision = 0;  // the time base, as the record's facts name it
  scope::Trigger trigger;
};

// One complete record of a run, indexed as the window's store (index 0 unused).
struct RepeatRecord {
  static constexpr int kStoreSize = 13001;
  std::array<std::int16_t, kStoreSize> samples{};
  std::array<double, kStoreSize> startsMs{};
  RepeatSettings settings;
  std::chrono::system_clock::time_point takenAt{};
  scope::ScheduleOutcome outcome;
  timing::RealtimeOutcome realtime = timing::RealtimeOutcome::NotAsked;
};

// Why a run ended by itself.
enum class RepeatEnd {
  TimedOut,  // a record's trigger edge did not come within its time-out
  Fault,     // a record failed (its calls threw): the schedule's guard put the lines at rest
};

class RepeatRun {
 public:
  // `stop` is the request each record polls before each sample: the window's is the stop
  // signals' own (EndRequested), so that a signal ends the record in hand within a sample even
  // before the event loop hears of it. `recordDone` and `ended` run on the thread that makes
  // the run, from its event loop.
  RepeatRun(std::atomic<bool>& stop, std::function<void(const RepeatRecord&)> recordDone,
            std::function<void(RepeatEnd)> ended);
  // Stops a run in progress.
  ~RepeatRun();
  RepeatRun(const RepeatRun&) = delete;
  RepeatRun& operator=(const RepeatRun&) = delete;

  // Starts the capture thread; false when the system gives no thread (nothing runs then).
  bool Start(const RepeatSettings& settings);
  // The records from the next one on are taken so.
  void Follow(const RepeatSettings& settings);
  // Raises the stop request, so that the record in hand stops at its next sample, and waits for
  // the thread to end: the lines are at rest and the port is the caller's again when it
  // returns. The request is lowered again unless a stop signal has come meanwhile (its end is
  // on its way through the event loop). A record it cut short is not handed over; complete ones
  // not yet delivered still are, from the event loop. Nothing is said through `ended`.
  void Stop();
  // From Start until Stop, or until `ended` has been called.
  bool Running() const { return running_; }

 private:
  void Capture(std::uint64_t run);
  // On the window's thread: the newest complete record, if one came since the last.
  void Deliver();
  void Ended(std::uint64_t run, RepeatEnd why);

  std::function<void(const RepeatRecord&)> recordDone_;
  std::function<void(RepeatEnd)> ended_;
  // Notifications are posted to it; those still queued when it goes are dropped.
  QObject receiver_;

  std::thread thread_;
  std::atomic<bool>& stop_;
  bool running_ = false;
  std::uint64_t run_ = 0;  // which run a notification belongs to

  std::mutex mutex_;  // guards next_, shared_ and fresh_
  RepeatSettings next_;
  std::unique_ptr<RepeatRecord> filling_;  // the capture thread's
  std::unique_ptr<RepeatRecord> shared_;
  std::unique_ptr<RepeatRecord> shown_;  // the window thread's
  bool fresh_ = false;                   // shared_ holds a record not yet delivered
};

}  // namespace valomer::window
