// The data log in virtual time: a counter and a simulated module sharing one clock that moves
// when the counter is read, a line call is made or the log waits. The wait is the test's own,
// so each deadline, each lateness and what the file holds at every wait are exact.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "clock_services.h"
#include "comma_locale.h"
#include "data_log.h"
#include "module1.h"
#include "module2.h"
#include "record.h"
#include "simulated_port.h"
#include "virtual_time.h"

namespace valomer::scope {
namespace {

using testing::VirtualCounter;
using testing::VirtualTime;

constexpr std::int64_t kCallNs = 1'000;  // one line call

// The simulated module, each line call taking kCallNs; `onConversion` runs as conversion k
// (0: the one thrown away) begins.
class VirtualPorts : public link::PortServices {
 public:
  explicit VirtualPorts(VirtualTime& time)
      : time_(time), simulated_([&time] { return time.Point(); }), installed_(Module1::UsePortServices(*this)) {}
  link::Handle Open(const std::string& name) override { return simulated_.OpenWithSpec(name, spec); }
  void Close(link::Handle handle) override { simulated_.Close(handle); }
  void EscapeFunction(link::Handle handle, link::Escape code) override {
    if (code == link::Escape::SetRts && onConversion) onConversion(conversions++);
    time_.now += kCallNs;
    simulated_.EscapeFunction(handle, code);
  }
  void GetModemStatus(link::Handle handle, std::uint32_t& status) override {
    time_.now += kCallNs;
    simulated_.GetModemStatus(handle, status);
  }
  link::SimulatedModule& Module() { return *simulated_.Module("COM2"); }

  std::string spec = "sim:wave=dc,offset=77";
  std::function<void(int conversion)> onConversion;
  int conversions = 0;

 private:
  VirtualTime& time_;
  link::SimulatedPorts simulated_;
  Module1::ScopedPortServices installed_;
};

// Keeps what was appended and, apart, what had been flushed: the file as a kill would leave it.
// Refuses the append numbered `failAppend` (from 1; the header is 1) or the flush numbered
// `failFlush`, and everything after, as a full disk does.
class RecordingSink : public LogSink {
 public:
  bool Append(std::string_view bytes) override {
    if (failed || ++appends == failAppend) return !(failed = true);
    appended += bytes;
    return true;
  }
  bool Flush() override {
    if (failed || ++flushes == failFlush) return !(failed = true);
    flushed = appended;
    return true;
  }
  std::string appended;
  std::string flushed;
  int appends = 0;
  int flushes = 0;
  int failAppend = 0;
  int failFlush = 0;
  bool failed = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Sample {
  std::int64_t timeMs = 0;
  int value = 0;
  double startedMs = 0.0;
};

// The file's text read strictly: the header's five lines, whole sample lines on the grid, and
// at most the last comment line, last. Fails the test where it is not so.
std::vector<Sample> ParseLog(const std::string& text, int intervalMs, bool footerExpected) {
  std::vector<Sample> samples;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line cut short";
  const std::vector<std::string> lines = Lines(text);
  EXPECT_GE(lines.size(), 5u);
  if (lines.size() < 5) return samples;
  EXPECT_EQ(lines[0], "# Valomer-record 1.0.0 log");
  EXPECT_EQ(lines[1].rfind("# taken: ", 0), 0u);
  EXPECT_EQ(lines[2], "# port: COM2");
  EXPECT_EQ(lines[3], "# interval: " + std::to_string(intervalMs) + " ms");
  EXPECT_EQ(lines[4], "time_ms,value,started_ms");
  std::size_t end = lines.size();
  if (footerExpected) {
    EXPECT_EQ(lines.back().rfind("# late samples: ", 0), 0u) << lines.back();
    --end;
  }
  for (std::size_t k = 5; k < end; ++k) {
    Sample sample;
    char point = 0, zero = 0;
    char comma1 = 0, comma2 = 0;
    std::istringstream in(lines[k]);
    in >> sample.timeMs >> point >> zero >> comma1 >> sample.value >> comma2 >> sample.startedMs;
    EXPECT_TRUE(in && in.peek() == EOF && point == '.' && zero == '0' && comma1 == ',' && comma2 == ',')
        << "line " << k + 1 << ": " << lines[k];
    EXPECT_EQ(sample.timeMs, static_cast<std::int64_t>(samples.size()) * intervalMs) << lines[k];
    samples.push_back(sample);
  }
  return samples;
}

struct VirtualLog {
  LogOutcome outcome;
  RecordingSink sink;
  bool suppliedAfter = true;
  int conversions = 0;  // the thrown-away one included
  std::vector<double> waitedUntil;
};

struct LogSetUp {
  int intervalMs = 100;
  std::optional<std::int64_t> samples = 20;
  std::map<std::int64_t, double> lateMs;  // the wait before sample i returns this late
  std::optional<int> stopAtConversion;    // a stop arrives as this conversion begins (0: the thrown-away one)
  std::optional<std::int64_t> stopInWaitBefore;  // a stop arrives half-way through this wait
  int failAppend = 0;
  int failFlush = 0;
  // Looks at the file at every wait, with the wait's end: the latest moment it stands so.
  std::function<void(const RecordingSink&, double untilMs)> atEachWait;
};

VirtualLog RunVirtualLog(const LogSetUp& setUp) {
  VirtualTime time;
  VirtualCounter counter(time);
  VirtualPorts ports(time);
  std::atomic<bool> stop{false};
  ports.onConversion = [&](int conversion) {
    if (setUp.stopAtConversion && conversion == *setUp.stopAtConversion) stop = true;
  };
  VirtualLog run;
  run.sink.failAppend = setUp.failAppend;
  run.sink.failFlush = setUp.failFlush;
  LogPlan plan;
  plan.intervalMs = setUp.intervalMs;
  plan.samples = setUp.samples;
  plan.port = "COM2";
  plan.program = "Valomer-record 1.0.0";
  std::int64_t waits = 0;
  const LogWait wait = [&](double untilMs, const std::atomic<bool>* stopping) {
    EXPECT_EQ(stopping, &stop);
    const std::int64_t sample = waits++;
    run.waitedUntil.push_back(untilMs);
    const auto at = [&](double ms) -> std::int64_t { return static_cast<std::int64_t>(Module2::ClockStart) + static_cast<std::int64_t>(std::llround(ms * 1e6)); };
    if (setUp.atEachWait) setUp.atEachWait(run.sink, std::max(Module2::ElapsedMs(), untilMs));
    if (setUp.stopInWaitBefore && *setUp.stopInWaitBefore == sample) {
      time.now = std::max(time.now, at(untilMs - setUp.intervalMs / 2.0));
      stop = true;
      return;
    }
    const auto late = setUp.lateMs.find(sample);
    time.now = std::max(time.now, at(untilMs + (late == setUp.lateMs.end() ? 0.0 : late->second)));
  };
  Module1::OpenPort("COM2");
  run.outcome = RunLog(plan, run.sink, &stop, wait);
  run.suppliedAfter = ports.Module().Powered();
  run.conversions = ports.conversions;
  Module1::ClosePort();
  return run;
}

// Each sample is due at i x interval from the clock start, whatever came before it: a late one
// does not move the next, and after a stall over several deadlines the samples due meanwhile
// follow at once, each on its own grid point. A sample counts as late past a tenth of the
// interval, not at it.
TEST(DataLog, DeadlinesAreAbsoluteAndLatenessCountsPastATenth) {
  struct Case {
    std::string name;
    int intervalMs;
    std::map<std::int64_t, double> lateMs;
    std::int64_t late;     // counted
    double worstMs;        // at least, give or take the reads and line calls
  };
  const std::vector<Case> cases{
      {"on time", 100, {}, 0, 0.0},
      {"one late sample", 100, {{3, 30.0}}, 1, 30.0},
      {"just under a tenth", 100, {{3, 9.9}, {7, 9.9}}, 0, 9.9},
      {"just over a tenth", 100, {{3, 10.1}}, 1, 10.1},
      {"a stall over three deadlines", 100, {{2, 350.0}}, 4, 350.0},
      {"1 ms interval", 1, {{5, 0.2}, {6, 0.05}}, 1, 0.2},
      {"a minute's interval", 60'000, {{1, 6'001.0}, {2, 5'999.0}}, 1, 6'001.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogSetUp setUp;
    setUp.intervalMs = c.intervalMs;
    setUp.lateMs = c.lateMs;
    const VirtualLog run = RunVirtualLog(setUp);
    ASSERT_EQ(run.outcome.taken, 20);
    EXPECT_EQ(run.outcome.lateSamples, c.late);
    EXPECT_GE(run.outcome.worstLateMs, c.worstMs);
    EXPECT_LT(run.outcome.worstLateMs, c.worstMs + 0.01);
    const std::vector<Sample> samples = ParseLog(run.sink.flushed, c.intervalMs, true);
    ASSERT_EQ(samples.size(), 20u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Asked to wait for its own deadline, never one moved by what came before.
      EXPECT_EQ(run.waitedUntil[i], static_cast<double>(i) * c.intervalMs);
      const double due = static_cast<double>(i) * c.intervalMs;
      // Started when the wait ended: at its deadline, or, after a stall, when the stall and
      // the samples before it were over.
      double expected = due;
      if (const auto late = c.lateMs.find(static_cast<std::int64_t>(i)); late != c.lateMs.end()) expected += late->second;
      EXPECT_GE(samples[i].startedMs, due) << "sample " << i << " early";
      if (!(c.name == "a stall over three deadlines" && i >= 2 && i <= 5)) {
        EXPECT_NEAR(samples[i].startedMs, expected, 0.01) << "sample " << i;
      } else {
        // Sample 2 at the stall's end, each next one as soon as the one before is converted.
        const double after = i == 2 ? 550.0 : samples[i - 1].startedMs;
        EXPECT_GE(samples[i].startedMs, after) << "sample " << i;
        EXPECT_LT(samples[i].startedMs, after + 0.1) << "sample " << i << " follows the stall at once";
      }
    }
    EXPECT_EQ(Lines(run.sink.flushed).back() + "\n", LogFooter(c.late, run.outcome.worstLateMs));
    EXPECT_FALSE(run.suppliedAfter);
  }
}

// What a kill leaves: at every moment the flushed file is the header and whole sample lines,
// every sample more than a second old among them; at the end the last comment line too.
TEST(DataLog, TheFlushedFileHoldsEverySampleOlderThanASecond) {
  for (const int intervalMs : {1, 7, 100, 999, 1000, 1500, 60'000}) {
    SCOPED_TRACE("interval " + std::to_string(intervalMs) + " ms");
    LogSetUp setUp;
    setUp.intervalMs = intervalMs;
    setUp.samples = std::max<std::int64_t>(8, 3500 / intervalMs);
    int looked = 0;
    setUp.atEachWait = [&](const RecordingSink& sink, double untilMs) {
      // Read whole now and then (the file is long); at every wait, the oldest sample that is
      // not flushed yet, if any, must be younger than a second when the wait ends.
      if (++looked % 100 == 1) ParseLog(sink.flushed, intervalMs, false);
      ASSERT_EQ(sink.appended.compare(0, sink.flushed.size(), sink.flushed), 0);
      if (sink.appended.size() == sink.flushed.size()) return;
      const std::size_t next = sink.flushed.empty() ? sink.appended.find("started_ms\n") + 11 : sink.flushed.size();
      const std::string line = sink.appended.substr(next, sink.appended.find('\n', next) - next);
      const double started = std::stod(line.substr(line.rfind(',') + 1));
      EXPECT_LT(untilMs - started, kLogFlushEveryMs) << "unflushed: " << line;
    };
    const VirtualLog run = RunVirtualLog(setUp);
    EXPECT_EQ(looked, *setUp.samples);
    EXPECT_EQ(ParseLog(run.sink.flushed, intervalMs, true).size(), static_cast<std::size_t>(*setUp.samples));
    EXPECT_EQ(run.sink.flushed, run.sink.appended);
  }
}

// A stop ends the log where it is, with the file whole (the last comment line after the last
// sample taken), every sample taken written, and the supply off.
TEST(DataLog, AStopEndsItWithTheFileComplete) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> samples;
    std::optional<int> stopAtConversion;
    std::optional<std::int64_t> stopInWaitBefore;
    std::int64_t taken;
  };
  const std::vector<Case> cases{
      {"during a conversion: no sample after it", 20, 6, std::nullopt, 6},
      {"during a sleep", 20, std::nullopt, 9, 9},
      {"until stopped, during a sleep", std::nullopt, std::nullopt, 40, 40},
      {"until stopped, during the first sleep", std::nullopt, std::nullopt, 0, 0},
      {"during the thrown-away conversion", 20, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogSetUp setUp;
    setUp.samples = c.samples;
    setUp.stopAtConversion = c.stopAtConversion;
    setUp.stopInWaitBefore = c.stopInWaitBefore;
    const VirtualLog run = RunVirtualLog(setUp);
    EXPECT_EQ(run.outcome.stopped, c.taken < 20 || !c.samples);
    EXPECT_FALSE(run.outcome.writeFailed);
    EXPECT_EQ(run.outcome.taken, c.taken);
    EXPECT_EQ(run.conversions, c.taken + 1);
    EXPECT_EQ(ParseLog(run.sink.flushed, 100, true).size(), static_cast<std::size_t>(c.taken));
    EXPECT_EQ(run.sink.flushed, run.sink.appended);
    EXPECT_EQ(run.outcome.figures.count, static_cast<std::size_t>(c.taken));
    EXPECT_FALSE(run.suppliedAfter);
  }
}

// A full disk (or a file-size limit, a removed folder: the sink refuses) ends the log at once:
// no conversion after it, the supply off, what was flushed before kept.
TEST(DataLog, AFailedWriteEndsItWithTheSupplyOff) {
  struct Case {
    std::string name;
    int failAppend;
    int failFlush;
    int conversions;  // the thrown-away one included
    std::size_t flushedSamples;
  };
  // At 100 ms a flush follows samples 9, 19, ...: flush 1 is the header's, 2 after sample 9.
  const std::vector<Case> cases{
      {"the header", 1, 0, 1, 0},
      {"the header's flush", 0, 1, 1, 0},
      {"sample 13's line", 15, 0, 15, 10},
      {"the second flush", 0, 2, 11, 0},
      {"the last comment line", 22, 0, 21, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogSetUp setUp;
    setUp.failAppend = c.failAppend;
    setUp.failFlush = c.failFlush;
    const VirtualLog run = RunVirtualLog(setUp);
    EXPECT_TRUE(run.outcome.writeFailed);
    EXPECT_FALSE(run.outcome.stopped);
    EXPECT_EQ(run.conversions, c.conversions);
    EXPECT_FALSE(run.suppliedAfter);
    if (c.failAppend == 1 || c.failFlush == 1) {
      EXPECT_EQ(run.sink.flushed, "");
    } else {
      EXPECT_EQ(ParseLog(run.sink.flushed, 100, false).size(), c.flushedSamples);
    }
  }
}

// The grid in text from whole numbers: exact however long the log, a point under a
// decimal-comma locale.
TEST(DataLog, LinesAreTheSameBytesInEveryLocale) {
  if (!testing::kCommaLocaleMade) GTEST_SKIP() << testing::kCommaLocaleHint;
  const testing::CommaLocale comma;
  EXPECT_EQ(LogLine(0, 100, 128, 0.0042), "0.0,128,0.004\n");
  EXPECT_EQ(LogLine(3, 7, 0, 21.5), "21.0,0,21.500\n");
  // A year at 1 ms: 3.2 x 10^10 ms, beyond where a float would be exact.
  EXPECT_EQ(LogLine(31'622'400'000LL, 1, 255, 31'622'400'000.25), "31622400000.0,255,31622400000.250\n");
  EXPECT_EQ(LogFooter(3, 12.3456), "# late samples: 3, worst lateness: 12.346 ms\n");
  LogPlan plan;
  plan.intervalMs = 1500;
  plan.port = "COM1";
  plan.program = "Valomer-record 1.0.0";
  EXPECT_EQ(LogHeader(plan, std::chrono::system_clock::time_point(std::chrono::seconds(1'797'213'600))),
            "# Valomer-record 1.0.0 log\n# taken: 2026-12-14T02:00:00Z\n# port: COM1\n# interval: 1500 ms\n"
            "time_ms,value,started_ms\n");
}

// A log is no record: the window's opening refuses it at a line, rather than showing its first
// samples as a record of some time base.
TEST(DataLog, IsRefusedWhereARecordIsOpened) {
  LogSetUp setUp;
  const VirtualLog run = RunVirtualLog(setUp);
  std::istringstream in(run.sink.flushed);
  const auto read = ReadCsvChecked(in);
  ASSERT_TRUE(std::holds_alternative<CsvRefusal>(read));
  EXPECT_GT(std::get<CsvRefusal>(read).line, 0u);
}

// The whole log's figures in bounded memory: the same as measuring all the samples at once,
// and past the copy's capacity (thinned) still the right period.
TEST(DataLog, FiguresStreamTheWholeLog) {
  const auto sine = [](std::int64_t i, double periodSamples) {
    return static_cast<int>(std::lround(128.0 + 100.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / periodSamples)));
  };
  {
    LogFigures streamed;
    std::vector<std::int16_t> all;
    for (std::int64_t i = 0; i < 5000; ++i) {
      streamed.Add(sine(i, 250.0));
      all.push_back(static_cast<std::int16_t>(sine(i, 250.0)));
    }
    const Measurements whole = Measure(all);
    const Measurements figures = streamed.Figures(10);
    EXPECT_EQ(figures.count, whole.count);
    EXPECT_EQ(figures.minimum, whole.minimum);
    EXPECT_EQ(figures.maximum, whole.maximum);
    EXPECT_NEAR(figures.mean, whole.mean, 1e-9);
    EXPECT_NEAR(figures.rmsAboutMean, whole.rmsAboutMean, 1e-9);
    ASSERT_TRUE(figures.periodMs);
    EXPECT_NEAR(*figures.periodMs, 2500.0, 25.0);  // 250 samples at 10 ms
  }
  {
    // Three times the copy's capacity: thinned twice, to every fourth sample.
    const double period = 100'000.0;
    LogFigures streamed;
    const std::int64_t count = 3 * static_cast<std::int64_t>(kLogPeriodSamples) + 12'345;
    int low = 255, high = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const int value = sine(i, period);
      low = std::min(low, value);
      high = std::max(high, value);
      streamed.Add(value);
    }
    const Measurements figures = streamed.Figures(1);
    EXPECT_EQ(figures.count, static_cast<std::size_t>(count));
    EXPECT_EQ(figures.minimum, low);
    EXPECT_EQ(figures.maximum, high);
    ASSERT_TRUE(figures.periodMs);
    EXPECT_NEAR(*figures.periodMs, period, period / 100);
  }
}

}  // namespace
}  // namespace valomer::scope
