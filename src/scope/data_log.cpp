#include "data_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>
#include <thread>

#include "capture_schedule.h"
#include "converter.h"
#include "csv_text.h"
#include "module1.h"
#include "module2.h"
#include "timer_period.h"

namespace valomer::scope {

namespace {

bool StopAsked(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The supply on for the whole log and off on every way out of it.
class Supply {
 public:
  Supply() { Module1::SetTxd(1); }
  ~Supply() { Module1::SetTxd(0); }
  Supply(const Supply&) = delete;
  Supply& operator=(const Supply&) = delete;
};

}  // namespace

void SleepUntil(double untilMs, const std::atomic<bool>* stop) {
  constexpr double kLongestStepMs = 50.0;
  constexpr double kLongestSpinMs = 1.0;
  // Where a sleep can end a timer tick or two late (Windows), the spin covers that much too:
  // a short sleep near the deadline would otherwise overshoot it.
  const double overshootMs = timing::SleepOvershootMs();
  for (;;) {
    const double left = untilMs - Module2::ElapsedMs();
    if (left <= 0.0 || StopAsked(stop)) return;
    if (left <= std::max(kLongestSpinMs, overshootMs)) break;
    // Wake a little early; the spin below takes the rest, so a late wake-up is seldom late.
    const double spinMs = std::max(std::min(kLongestSpinMs, left / 10.0), overshootMs);
    const double sleepMs = std::min(kLongestStepMs, left - spinMs);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(sleepMs));
  }
  while (Module2::ElapsedMs() < untilMs) {
  }
}

void LogFigures::Add(int value) {
  if (count_ % stride_ == 0) {
    if (kept_.size() == kLogPeriodSamples) {
      // Every second one of those kept, from the first: the copy is again evenly spaced.
      std::size_t to = 0;
      for (std::size_t from = 0; from < kept_.size(); from += 2) kept_[to++] = kept_[from];
      kept_.resize(to);
      stride_ *= 2;
    }
    if (count_ % stride_ == 0) kept_.push_back(static_cast<std::int16_t>(value));
  }
  ++count_;
  minimum_ = std::min(minimum_, value);
  maximum_ = std::max(maximum_, value);
  sum_ += value;
  squares_ += static_cast<long double>(value) * value;
}

Measurements LogFigures::Figures(int intervalMs) const {
  Measurements figures;
  figures.count = static_cast<std::size_t>(count_);
  if (count_ == 0) return figures;
  figures.minimum = minimum_;
  figures.maximum = maximum_;
  const long double n = static_cast<long double>(count_);
  const long double mean = static_cast<long double>(sum_) / n;
  figures.mean = static_cast<double>(mean);
  figures.rmsAboutMean = static_cast<double>(std::sqrt(std::max(0.0L, squares_ / n - mean * mean)));
  // Measure reads its samples as 0.2 ms apart; the copy's are stride x interval apart.
  if (const auto period = Measure(kept_).periodMs) {
    figures.periodMs = *period / kSampleSpacingMs * static_cast<double>(stride_) * intervalMs;
  }
  return figures;
}

std::string LogHeader(const LogPlan& plan, std::chrono::system_clock::time_point takenAt) {
  std::string text = "# " + plan.program + " log\n";
  text += "# taken: " + IsoUtc(takenAt) + "\n";
  text += "# port: " + (plan.port.empty() ? std::string("none") : plan.port) + "\n";
  text += "# interval: ";
  AppendInteger(text, plan.intervalMs);
  text += " ms\ntime_ms,value,started_ms\n";
  return text;
}

std::string LogLine(std::int64_t i, int intervalMs, int value, double startedMs) {
  // The grid point from whole numbers, so that it is exact in text however long the log runs.
  std::string text;
  AppendInteger(text, i * intervalMs);
  text += ".0,";
  AppendInteger(text, value);
  text += ',';
  AppendMs(text, startedMs);
  text += '\n';
  return text;
}

std::string LogFooter(std::int64_t lateSamples, double worstLateMs) {
  std::string text = "# late samples: ";
  AppendInteger(text, lateSamples);
  text += ", worst lateness: ";
  AppendMs(text, worstLateMs);
  text += " ms\n";
  return text;
}

LogOutcome RunLog(const LogPlan& plan, LogSink& sink, const std::atomic<bool>* stop, const LogWait& wait) {
  LogOutcome outcome;
  LogFigures figures;
  const double interval = plan.intervalMs;
  // Before the supply, so that it ends after it: the log's sleeps wake on time, and the
  // system's timer goes back whatever ends the log.
  const timing::FineTimerPeriod fineTimer;
  const Supply supply;
  // The module has only just been supplied: its first conversion is thrown away.
  static_cast<void>(link::AD());
  // The header before the clock starts, so that its write does not hold up the first sample.
  if (!sink.Append(LogHeader(plan, std::chrono::system_clock::now())) || !sink.Flush()) {
    outcome.writeFailed = true;
    return outcome;
  }
  Module2::StartClock();
  // The deadline of the first sample not yet flushed; below 0 while every sample is. (A plain
  // double: GCC 12 takes an optional's value here for uninitialized.)
  double oldestUnflushed = -1.0;
  for (std::int64_t i = 0; !plan.samples || i < *plan.samples; ++i) {
    const double due = interval * static_cast<double>(i);
    if (!StopAsked(stop)) wait(due, stop);
    if (StopAsked(stop)) {
      outcome.stopped = true;
      break;
    }
    const double started = Module2::ElapsedMs();
    // AD gives whole numbers 0..255.
    const int value = static_cast<int>(link::AD());
    const double late = std::max(0.0, started - due);
    outcome.worstLateMs = std::max(outcome.worstLateMs, late);
    if (late > interval / 10.0) ++outcome.lateSamples;
    figures.Add(value);
    outcome.taken = i + 1;
    sink.Sampled(value, outcome.lateSamples, outcome.worstLateMs);
    if (!sink.Append(LogLine(i, plan.intervalMs, value, started))) {
      outcome.writeFailed = true;
      break;
    }
    if (oldestUnflushed < 0.0) oldestUnflushed = due;
    // Flushed now when waiting for the next sample would keep this one unwritten too long.
    if (due + interval - oldestUnflushed >= kLogFlushEveryMs) {
      if (!sink.Flush()) {
        outcome.writeFailed = true;
        break;
      }
      oldestUnflushed = -1.0;
    }
  }
  outcome.figures = figures.Figures(plan.intervalMs);
  if (!outcome.writeFailed) {
    outcome.writeFailed = !sink.Append(LogFooter(outcome.lateSamples, outcome.worstLateMs)) || !sink.Flush();
  }
  return outcome;
}

}  // namespace valomer::scope
