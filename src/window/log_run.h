#pragma once
// LogRun: a data log taken on a thread of its own (scope::RunLog on the port, into a file of
// its own), its samples handed to the window's thread as they come, so that the window draws
// the log as it rolls and never waits on it. Only a stop joins the thread, which then ends
// within one wait step (50 ms at most) or one conversion.
//
// The log thread alone touches the port (Module1) while the log lasts: whoever else wants the
// port stops the log first. RunLog switches the supply off on every way out; the start and
// clock lines are put at rest here, after a fault too.
//
// Hand-over: the log thread appends each sample to a shared list under a lock held for one
// push, and posts one notification while the window has not yet taken what is there; the
// window's thread swaps that list with its own (emptied) under the lock. Neither side copies
// under the lock or waits for the other, and a window that falls behind takes everything at
// once: no sample is skipped, since the window's summary draws every one.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "data_log.h"
#include "log_file_sink.h"

namespace valomer::window {

// How a log ended, for the window to say.
struct LogEnd {
  scope::LogOutcome outcome;
  std::optional<scope::LogWriteFault> writeFault;  // the file refused a write: the log ended there
  bool fault = false;                              // a port call threw: the lines were put at rest
};

// Samples handed over together, with the lateness up to the last of them.
struct LogSamples {
  std::vector<std::uint8_t> values;
  std::int64_t lateSamples = 0;
  double worstLateMs = 0.0;
};

class LogRun {
 public:
  // `stop` is the request the log looks at before each sample and during each wait: the
  // window's is the stop signals' own (EndRequested). `samplesCame` and `ended` run on the
  // thread that makes the log, from its event loop.
  LogRun(std::atomic<bool>& stop, std::function<void(const LogSamples&)> samplesCame,
         std::function<void(const LogEnd&)> ended);
  // Stops a log in progress.
  ~LogRun();
  LogRun(const LogRun&) = delete;
  LogRun& operator=(const LogRun&) = delete;

  // Starts the log thread on the open port, writing to `file`; false when the system gives no
  // thread (nothing runs then, and the file is closed as it is). `wait` is how the log waits
  // for each deadline (tests give virtual time).
  bool Start(const scope::LogPlan& plan, std::unique_ptr<scope::LogFileSink> file,
             scope::LogWait wait = scope::SleepUntil);
  // Raises the stop request and waits for the thread to end: the footer is written, the lines
  // are at rest and the port is the caller's again when it returns. The request is lowered again
  // unless a stop signal has come meanwhile. The samples not yet handed over are handed over
  // now, then the end is told through `ended`, as when the log ends by itself.
  void Stop();
  // From Start until the end has been told.
  bool Running() const { return running_; }

 private:
  class HandingSink;
  void Log(std::uint64_t run, scope::LogPlan plan, scope::LogWait wait);
  void Deliver();
  void Ended(std::uint64_t run);
  void TellEnd();

  std::function<void(const LogSamples&)> samplesCame_;
  std::function<void(const LogEnd&)> ended_;
  // Notifications are posted to it; those still queued when it goes are dropped.
  QObject receiver_;

  std::thread thread_;
  std::atomic<bool>& stop_;
  bool running_ = false;
  std::uint64_t run_ = 0;  // which log a notification belongs to
  std::unique_ptr<scope::LogFileSink> file_;  // the log thread's while it runs

  std::mutex mutex_;  // guards shared_ and posted_
  LogSamples shared_;
  bool posted_ = false;  // a notification is on its way
  LogSamples taken_;     // the window thread's
  LogEnd end_;           // written by the log thread before its last act
};

}  // namespace valomer::window
