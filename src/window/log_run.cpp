#include "log_run.h"

#include <QMetaObject>
#include <system_error>
#include <utility>

#include "lines_at_rest.h"
#include "module1.h"
#include "stop_signals.h"

namespace valomer::window {

// The file's sink, and each sample onto the shared list.
class LogRun::HandingSink : public scope::LogSink {
 public:
  explicit HandingSink(LogRun& run) : run_(run) {}
  bool Append(std::string_view bytes) override { return run_.file_->Append(bytes); }
  bool Flush() override { return run_.file_->Flush(); }
  void Sampled(int value, std::int64_t lateSamples, double worstLateMs) override {
    bool notify = false;
    {
      const std::scoped_lock lock(run_.mutex_);
      run_.shared_.values.push_back(static_cast<std::uint8_t>(value));
      run_.shared_.lateSamples = lateSamples;
      run_.shared_.worstLateMs = worstLateMs;
      notify = !run_.posted_;
      run_.posted_ = true;
    }
    if (notify)
      QMetaObject::invokeMethod(
          &run_.receiver_, [run = &run_] { run->Deliver(); }, Qt::QueuedConnection);
  }

 private:
  LogRun& run_;
};

LogRun::LogRun(std::atomic<bool>& stop, std::function<void(const LogSamples&)> samplesCame,
               std::function<void(const LogEnd&)> ended)
    : samplesCame_(std::move(samplesCame)), ended_(std::move(ended)), stop_(stop) {}

LogRun::~LogRun() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  thread_.join();
}

bool LogRun::Start(const scope::LogPlan& plan, std::unique_ptr<scope::LogFileSink> file, scope::LogWait wait) {
  if (running_) return false;
  // A log that ended by itself has returned; its thread is only collected here.
  if (thread_.joinable()) thread_.join();
  file_ = std::move(file);
  end_ = LogEnd{};
  {
    const std::scoped_lock lock(mutex_);
    shared_ = LogSamples{};
    posted_ = false;
  }
  taken_ = LogSamples{};
  const std::uint64_t run = ++run_;
  try {
    thread_ = std::thread([this, run, plan, wait = std::move(wait)] { Log(run, plan, wait); });
  } catch (const std::system_error&) {
    file_.reset();
    return false;
  }
  running_ = true;
  return true;
}

void LogRun::Stop() {
  if (!running_) return;
  const bool raisedBefore = stop_.exchange(true);
  if (thread_.joinable()) thread_.join();
  // As a run of records: a signal's request stays for whatever else reads it before its end
  // arrives through the event loop.
  if (!raisedBefore && base::StopSignal() == 0) stop_.store(false);
  TellEnd();
}

void LogRun::Log(std::uint64_t run, scope::LogPlan plan, scope::LogWait wait) {
  HandingSink sink(*this);
  LogEnd end;
  try {
    end.outcome = scope::RunLog(plan, sink, &stop_, wait);
  } catch (...) {
    // RunLog switched the supply off on its way out; a conversion cut short may have left its
    // start or clock line up.
    end.fault = true;
  }
  PutLinesAtRestFromThread();
  if (end.outcome.writeFailed) end.writeFault = file_->Fault();
  // Closed here, so that the file is whole and shut before the window says the log is over.
  file_.reset();
  end_ = std::move(end);
  QMetaObject::invokeMethod(
      &receiver_, [this, run] { Ended(run); }, Qt::QueuedConnection);
}

void LogRun::Deliver() {
  {
    const std::scoped_lock lock(mutex_);
    taken_.values.clear();
    std::swap(shared_, taken_);
    posted_ = false;
    shared_.lateSamples = taken_.lateSamples;
    shared_.worstLateMs = taken_.worstLateMs;
  }
  if (!taken_.values.empty()) samplesCame_(taken_);
}

void LogRun::Ended(std::uint64_t run) {
  // A log that was stopped meanwhile, or an earlier one, has nothing more to say.
  if (run != run_ || !running_) return;
  // The notification was the thread's last act: the join waits for its return alone.
  if (thread_.joinable()) thread_.join();
  TellEnd();
}

void LogRun::TellEnd() {
  running_ = false;
  // Every sample before the end is shown before the end is told.
  Deliver();
  ended_(end_);
}

}  // namespace valomer::window
