#pragma once
// A data log: one conversion per interval for minutes, hours or days, each written down as it
// is taken. Where a record spins through 0.2 ms slots at realtime priority, a log sleeps between
// its samples, so that a day at one sample a second costs almost no processor time.
//
// The schedule: supply on, one conversion thrown away (the module has only just been supplied),
// clock start, then sample i (from 0) due at i x interval on that clock. Deadlines are absolute:
// a sample that started late does not move the next one, and after a stall the samples due
// meanwhile follow one another at once, as a record's do, so that every grid point has its
// sample and `started_ms` tells when it was really taken. The wait for each deadline is a
// function the log is given (SleepUntil: asleep but for the last moment), so that tests run it
// in virtual time. No realtime class: a conversion is clocked by our own DTR pulses, so its
// value does not depend on being on time, and asking for the class at every sample would cost
// more than the sample (RealtimeKit answers at most a few requests a second).
//
// The file is the record's CSV with an interval instead of a time base, and no "# samples:"
// line, since the count is not known ahead; its last line, written at the end whatever ended
// the log, gives the lateness:
//
//   # Valomer-record 1.0.0 log
//   # taken: 2026-12-14T03:00:00Z
//   # port: COM2
//   # interval: 100 ms
//   time_ms,value,started_ms
//   0.0,128,0.004
//   100.0,131,100.003
//   ...
//   # late samples: 0, worst lateness: 0.021 ms
//
// A sample is late when it started more than a tenth of the interval after its deadline.
// Every number is written through to_chars, the same bytes in every locale.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurements.h"

namespace valomer::scope {

inline constexpr int kMinLogIntervalMs = 1;
inline constexpr int kMaxLogIntervalMs = 60'000;
// Samples stay unwritten to the file no longer than this (in the log's own time).
inline constexpr double kLogFlushEveryMs = 1000.0;

struct LogPlan {
  int intervalMs = 1000;                // kMinLogIntervalMs .. kMaxLogIntervalMs
  std::optional<std::int64_t> samples;  // how many; none: until a stop
  std::string port;                     // for the header: "COM1", "COM2"
  std::string program;                  // the header's first line names it: "Valomer-record 1.0.0"
};

// Where the log's text goes, line by line.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Takes bytes to be written; false when they cannot be (the sink keeps why).
  virtual bool Append(std::string_view bytes) = 0;
  // Puts everything taken so far where a kill or a power cut leaves it; false on failure.
  virtual bool Flush() = 0;
  // Each sample as it is taken, before its line is appended: for a sink that also shows the log
  // as it goes. The lateness figures count this sample.
  virtual void Sampled(int /*value*/, std::int64_t /*lateSamples*/, double /*worstLateMs*/) {}
};

// Waits until Module2's clock reads `untilMs`, returning early once `stop` (when given) is set.
using LogWait = std::function<void(double untilMs, const std::atomic<bool>* stop)>;

// The real wait: sleeps in steps of at most 50 ms (so that a stop is seen soon, whatever the
// platform does with a signal during a sleep) until a little before the deadline, the last
// tenth of the interval but at most 1 ms (or, where a sleep may end later than that, as long
// as it may: timing::SleepOvershootMs), and spins on the clock for the rest.
void SleepUntil(double untilMs, const std::atomic<bool>* stop);

// The whole log's figures, in bounded memory: count, extremes, mean and RMS exactly, as they
// stream by; the period from a copy of the samples that keeps every one up to
// kLogPeriodSamples, and past that every second one of what it holds (and so on), so that its
// memory stays fixed and the period is still measured where the signal is slow enough for
// the thinned copy.
inline constexpr std::size_t kLogPeriodSamples = 1u << 20;

class LogFigures {
 public:
  void Add(int value);
  Measurements Figures(int intervalMs) const;

 private:
  std::int64_t count_ = 0;
  int minimum_ = 255;
  int maximum_ = 0;
  std::int64_t sum_ = 0;
  long double squares_ = 0.0L;
  std::vector<std::int16_t> kept_;   // every `stride_`-th sample, from the first
  std::int64_t stride_ = 1;
};

struct LogOutcome {
  std::int64_t taken = 0;        // samples taken and handed to the sink
  std::int64_t lateSamples = 0;  // started more than a tenth of the interval after their deadline
  double worstLateMs = 0.0;      // the largest lateness of any sample
  bool stopped = false;          // a stop request ended it
  bool writeFailed = false;      // the sink refused a line or a flush: the log ended there
  Measurements figures;          // the whole log's
};

// Runs the log on the open port: the header, the samples, the last comment line, each sample
// appended as it is taken and the sink flushed whenever the oldest unflushed sample would
// otherwise wait kLogFlushEveryMs, and at the end. `stop` is looked at before each sample and
// during each wait. The supply is switched off on every way out, an exception included; the
// other lines are the caller's. The system timer is held at its finest period for the log
// (timing::FineTimerPeriod), and given back on every way out as well.
LogOutcome RunLog(const LogPlan& plan, LogSink& sink, const std::atomic<bool>* stop,
                  const LogWait& wait = SleepUntil);

// The lines themselves, each with its newline: the header up to "time_ms,value,started_ms",
// one sample (i from 0), and the last comment line.
std::string LogHeader(const LogPlan& plan, std::chrono::system_clock::time_point takenAt);
std::string LogLine(std::int64_t i, int intervalMs, int value, double startedMs);
std::string LogFooter(std::int64_t lateSamples, double worstLateMs);

}  // namespace valomer::scope
