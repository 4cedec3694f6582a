#include "repeat_run.h"

#include <QMetaObject>
#include <system_error>
#include <utility>

#include "lines_at_rest.h"
#include "module1.h"
#include "module2.h"
#include "stop_signals.h"

namespace valomer::window {

RepeatRun::RepeatRun(std::atomic<bool>& stop, std::function<void(const RepeatRecord&)> recordDone,
                     std::function<void(RepeatEnd)> ended)
    : recordDone_(std::move(recordDone)),
      ended_(std::move(ended)),
      stop_(stop),
      // Made now, so that no record of a run waits for memory.
      filling_(std::make_unique<RepeatRecord>()),
      shared_(std::make_unique<RepeatRecord>()),
      shown_(std::make_unique<RepeatRecord>()) {}

RepeatRun::~RepeatRun() {
  Stop();
}

bool RepeatRun::Start(const RepeatSettings& settings) {
  if (running_) return true;
  // A run that ended by itself has returned; its thread is only collected here.
  if (thread_.joinable()) thread_.join();
  {
    const std::scoped_lock lock(mutex_);
    next_ = settings;
  }
  const std::uint64_t run = ++run_;
  try {
    thread_ = std::thread([this, run] { Capture(run); });
  } catch (const std::system_error&) {
    return false;
  }
  running_ = true;
  return true;
}

void RepeatRun::Follow(const RepeatSettings& settings) {
  const std::scoped_lock lock(mutex_);
  next_ = settings;
}

void RepeatRun::Stop() {
  if (!thread_.joinable()) {
    running_ = false;
    return;
  }
  const bool raisedBefore = stop_.exchange(true);
  thread_.join();
  running_ = false;
  // A signal's request stays for whatever else reads it before the end arrives. One that
  // comes between this look and the lowering loses only its head start: its end still comes
  // through the event loop.
  if (!raisedBefore && base::StopSignal() == 0) stop_.store(false);
}

void RepeatRun::Capture(std::uint64_t run) {
  // The class for the whole run, asked once by its first record and given back on this thread
  // as it returns, whatever ended the run.
  scope::RealtimeHold realtime;
  while (!stop_.load(std::memory_order_relaxed)) {
    RepeatRecord& record = *filling_;
    // The time first: a record that began after a change of settings was made with them.
    record.takenAt = std::chrono::system_clock::now();
    {
      const std::scoped_lock lock(mutex_);
      record.settings = next_;
    }
    try {
      record.outcome =
          scope::TakeRecord(realtime, record.samples, record.settings.count, &stop_, record.settings.trigger,
                            record.startsMs);
    } catch (...) {
      // The schedule's guard has put the supply back on the way out (the priority goes back as
      // the run returns); a conversion cut short may have left its start or clock line up.
      PutLinesAtRestFromThread();
      QMetaObject::invokeMethod(
          &receiver_, [this, run] { Ended(run, RepeatEnd::Fault); }, Qt::QueuedConnection);
      return;
    }
    record.realtime = Module2::LastRealtimeOutcome();
    if (record.outcome.failed) {
      // The port's device could not take the record; it has put its lines at rest and said why.
      QMetaObject::invokeMethod(
          &receiver_, [this, run] { Ended(run, RepeatEnd::Fault); }, Qt::QueuedConnection);
      return;
    }
    if (record.outcome.timedOut) {
      QMetaObject::invokeMethod(
          &receiver_, [this, run] { Ended(run, RepeatEnd::TimedOut); }, Qt::QueuedConnection);
      return;
    }
    // Cut short by a stop (or empty): no whole record to show.
    if (record.outcome.stopped || record.outcome.taken == 0) return;
    bool notify = false;
    {
      const std::scoped_lock lock(mutex_);
      std::swap(filling_, shared_);
      // One notification is enough while the last one waits in the event loop: it takes the newest.
      notify = !fresh_;
      fresh_ = true;
    }
    if (notify)
      QMetaObject::invokeMethod(
          &receiver_, [this] { Deliver(); }, Qt::QueuedConnection);
  }
}

void RepeatRun::Deliver() {
  {
    const std::scoped_lock lock(mutex_);
    if (!fresh_) return;
    std::swap(shared_, shown_);
    fresh_ = false;
  }
  recordDone_(*shown_);
}

void RepeatRun::Ended(std::uint64_t run, RepeatEnd why) {
  // A run that was stopped meanwhile, or an earlier one, has nothing more to say.
  if (run != run_ || !running_) return;
  // The notification was the thread's last act: the join waits for its return alone.
  if (thread_.joinable()) thread_.join();
  running_ = false;
  // Complete records before the end are shown before it is told.
  Deliver();
  ended_(why);
}

}  // namespace valomer::window
