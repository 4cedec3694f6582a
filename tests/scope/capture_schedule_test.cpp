// The sampling schedule in virtual time: a counter and a simulated module that share one
// clock, which moves only when the counter is read or a line call is made. Every instant is
// then exact, so the rules of the schedule can be checked without any real timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture_schedule.h"
#include "clock_services.h"
#include "module1.h"
#include "module2.h"
#include "realtime_ration.h"
#include "signal_spec.h"
#include "recording_port.h"
#include "recording_priority.h"
#include "simulated_port.h"
#include "step_placement.h"
#include "virtual_time.h"

namespace valomer::scope {
namespace {

using testing::VirtualCounter;
using testing::VirtualTime;

constexpr std::int64_t kReadNs = VirtualCounter::kReadNs;  // one counter read
constexpr std::int64_t kSlotNs = 200'000;   // 0.2 ms

// How long each line call of conversion k takes (k = 0 is the one that is thrown away).
using CallCost = std::function<std::int64_t(int conversion)>;

// A simulated module whose line calls take virtual time; it notes when each conversion ends
// (its eighth clock pulse is over). `onConversion` runs at each conversion's start.
class VirtualPorts : public link::PortServices {
 public:
  VirtualPorts(VirtualTime& time, CallCost cost)
      : time_(time),
        cost_(std::move(cost)),
        simulated_([&time] { return time.Point(); }),
        installed_(Module1::UsePortServices(*this)) {}
  VirtualPorts(const VirtualPorts&) = delete;
  VirtualPorts& operator=(const VirtualPorts&) = delete;

  link::Handle Open(const std::string& name) override {
    return simulated_.OpenWithSpec(name, spec);
  }
  void Close(link::Handle handle) override { simulated_.Close(handle); }
  void EscapeFunction(link::Handle handle, link::Escape code) override {
    if (code == link::Escape::SetRts) {
      ++conversion_;
      pulses_ = 0;
      if (onConversion) onConversion(conversion_);
    }
    time_.now += cost_(conversion_);
    simulated_.EscapeFunction(handle, code);
    if (code == link::Escape::ClrDtr && ++pulses_ == 8) ends.push_back(time_.now);
  }
  void GetModemStatus(link::Handle handle, std::uint32_t& status) override {
    time_.now += cost_(conversion_);
    simulated_.GetModemStatus(handle, status);
  }

  link::SimulatedModule& Module() { return *simulated_.Module("COM2"); }
  std::vector<std::int64_t> ends;  // by conversion, 0 first
  std::function<void(int conversion)> onConversion;
  std::string spec = "sim:wave=dc,offset=77";  // the signal of the module opened next

 private:
  VirtualTime& time_;
  CallCost cost_;
  link::SimulatedPorts simulated_;
  Module1::ScopedPortServices installed_;
  int conversion_ = -1;
  int pulses_ = 0;
};

struct VirtualRun {
  std::vector<std::int16_t> store;
  std::vector<double> startsMs;      // TakeRecord's own note of each start, by sample index
  std::vector<std::int64_t> starts;  // by conversion, 0 first
  std::vector<std::int64_t> ends;
  std::int64_t origin = 0;           // where the signal's time axis starts
  std::int64_t clockStart = 0;
  std::int64_t finished = 0;
  std::vector<bool> priority;
  bool suppliedAfter = true;         // the module still supplied once TakeRecord returned
  ScheduleOutcome outcome;
};

// `stopAtConversion`: a stop request arrives while that conversion runs (0: never). `spec`: the
// simulated module's signal; `trigger`: what the record waits for.
VirtualRun TakeVirtualRecord(CallCost cost, std::size_t storeSize, int count, int stopAtConversion = 0,
                             const std::string& spec = "sim:wave=dc,offset=77", const Trigger& trigger = {}) {
  VirtualTime time;
  VirtualCounter counter(time);
  VirtualPorts ports(time, std::move(cost));
  ports.spec = spec;
  testing::RecordingPriority priority;
  std::atomic<bool> stop{false};
  ports.onConversion = [&](int conversion) {
    if (conversion == stopAtConversion && stopAtConversion > 0) stop = true;
  };
  VirtualRun run;
  run.store.assign(storeSize, -7);
  run.startsMs.assign(storeSize, -7.0);
  run.origin = time.now;  // the module is made on the open, which takes no time
  Module1::OpenPort("COM2");
  run.outcome = TakeRecord(run.store, count, &stop, trigger, run.startsMs);
  run.finished = time.now;
  run.suppliedAfter = ports.Module().Powered();
  Module1::ClosePort();
  for (const auto& start : ports.Module().ConversionStarts()) {
    run.starts.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
  }
  run.ends = ports.ends;
  run.clockStart = static_cast<std::int64_t>(Module2::ClockStart);
  run.priority = priority.calls;
  return run;
}

std::int64_t Fast(int) { return 1'000; }

struct ScheduleCase {
  std::string name;
  CallCost cost;
  int backToBack;  // samples that had to follow an overrun
  int late;        // samples that started a whole slot or more after their due time
};

// Sample i's conversion starts at the first moment it may: not before boundary i-1 (0.2 ms
// x (i-1) after the clock start, never shifted), and not later than the later of that
// boundary and the end of the previous conversion, give or take one clock read. A
// conversion that overran is followed at once; once the conversions fit again the samples
// are back on their boundaries.
TEST(CaptureSchedule, EachSampleStartsAtItsBoundaryOrAtOnce) {
  const std::vector<ScheduleCase> cases{
      {"every conversion fits its slot", Fast, 0, 0},
      // Conversions 10..14 take 0.53 ms each, the others 0.037 ms: samples 11..14 follow a slow
      // one at once, and sample 14 ends 1.65 ms behind its boundary; each fast one then gains
      // 0.163 ms, so samples 15..25 still start at once and sample 26 is back on its boundary.
      // Samples 11..23 start 0.2 ms or more after their due time.
      {"a stretch of slow conversions", [](int k) -> std::int64_t { return k >= 10 && k <= 14 ? 20'000 : 1'000; },
       15, 13},
      {"every conversion overruns", [](int) -> std::int64_t { return 10'000; }, 199, 199},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = 200;
    const VirtualRun run = TakeVirtualRecord(c.cost, 13001, count);

    ASSERT_EQ(run.starts.size(), std::size_t(count) + 1);
    int followed = 0;
    for (int i = 1; i <= count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const std::int64_t boundary = run.clockStart + kSlotNs * (i - 1);
      const std::int64_t previousEnd = run.ends[at - 1];
      const std::int64_t latest = std::max(boundary, previousEnd) + 2 * kReadNs + c.cost(i);
      EXPECT_GE(run.starts[at], boundary) << "sample " << i << " early";
      EXPECT_LE(run.starts[at], latest) << "sample " << i << " waited too long";
      followed += i > 1 && previousEnd > boundary ? 1 : 0;
    }
    EXPECT_EQ(followed, c.backToBack);
    // The last wait runs to the end of the last slot.
    EXPECT_GE(run.finished, run.clockStart + kSlotNs * count);
    EXPECT_EQ(run.priority, (std::vector<bool>{true, false}));
    EXPECT_EQ(run.outcome.taken, count);
    EXPECT_FALSE(run.outcome.stopped);
    EXPECT_EQ(run.outcome.lateSamples, c.late);
    // The noted starts tell the same: a sample is late where its start lies a whole slot or more
    // past its own slot's beginning (sample 1 is counted for nothing, as without a trigger).
    int lateByStarts = 0;
    for (int k = 2; k <= 550; ++k) {
      if (run.startsMs[static_cast<std::size_t>(k)] - kSampleSpacingMs * (k - 1) >= kSampleSpacingMs) ++lateByStarts;
    }
    EXPECT_EQ(lateByStarts, c.late);
  }
}

// A counter in exact time: one tick a read, 0.2 ms / 2^16 each, a power-of-two part of the slot,
// so that tick i x 2^16 reads exactly 0.2 x i in double precision. A test may set the next
// reading; `last` is the latest one.
constexpr std::uint64_t kTicksPerSlot = 1 << 16;
class SteppingCounter : public timing::CounterServices {
 public:
  SteppingCounter() : installed_(Module2::UseCounterServices(*this)) {}
  SteppingCounter(const SteppingCounter&) = delete;
  SteppingCounter& operator=(const SteppingCounter&) = delete;
  std::uint64_t Frequency() override { return 5'000 * kTicksPerSlot; }
  std::uint64_t Counter() override { return last = next++; }
  std::uint64_t next = 0;
  std::uint64_t last = 0;

 private:
  Module2::ScopedCounterServices installed_;
};

// The schedule notes when each sample's conversion started, on the record's clock: the clock
// read just before the module sees the conversion begin, for every sample, late or not. On
// schedule the starts lie on the 0.2 ms grid to well under a microsecond, so that a record that
// kept its schedule reads as that grid; sample 1 starts once the thrown-away conversion is done.
// Nothing is noted for samples not taken, nor at index 0.
TEST(CaptureSchedule, NotesWhenEachConversionStarted) {
  const struct {
    std::string name;
    CallCost cost;
    int stopAt;
  } cases[] = {
      {"on schedule", Fast, 0},
      {"a stretch of slow conversions", [](int k) -> std::int64_t { return k >= 10 && k <= 14 ? 20'000 : 1'000; }, 0},
      {"stopped during sample 40", Fast, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = 200;
    const VirtualRun run = TakeVirtualRecord(c.cost, 13001, count, c.stopAt);
    const int taken = run.outcome.taken;
    ASSERT_EQ(taken, c.stopAt > 0 ? c.stopAt : count);
    for (int i = 1; i <= taken; ++i) {
      const auto at = static_cast<std::size_t>(i);
      // The module notes a conversion's start one line call after the clock read.
      const double seenByModuleNs = static_cast<double>(run.starts[at] - run.clockStart);
      const double notedNs = run.startsMs[at] * 1e6;
      EXPECT_LE(notedNs, seenByModuleNs + 1.0) << "sample " << i;
      EXPECT_GE(notedNs, seenByModuleNs - static_cast<double>(c.cost(i) + 2 * kReadNs)) << "sample " << i;
    }
    EXPECT_GT(run.startsMs[1], 0.0) << "after the thrown-away conversion";
    EXPECT_LT(run.startsMs[1], 0.2);
    EXPECT_EQ(run.startsMs[0], -7.0);
    EXPECT_EQ(run.startsMs[static_cast<std::size_t>(taken) + 1], -7.0);
    if (c.name == "on schedule") {
      for (int i = 2; i <= count; ++i) {
        const double offGrid = run.startsMs[static_cast<std::size_t>(i)] - kSampleSpacingMs * (i - 1);
        EXPECT_GE(offGrid, 0.0) << "sample " << i;
        EXPECT_LT(offGrid, 0.0005) << "sample " << i << " reads as its slot to the microsecond";
      }
    }
  }
}

// A sample counts as late from a whole slot behind its due time on, and not one clock tick
// before. In exact time (SteppingCounter) sample 1's conversion ends and the
// clock jumps to where the wait before sample 2 reads 0.4 ms, a whole slot after boundary 1, or
// to one tick less. After it the schedule catches up within a sample.
TEST(CaptureSchedule, LateCountsFromAWholeSlotOnExactly) {
  // At the end of conversion `conversion` (its eighth clock pulse) the counter jumps to `to`.
  class JumpAfterConversion : public link::PortServices {
   public:
    JumpAfterConversion(SteppingCounter& counter, int conversion, std::uint64_t to)
        : counter_(counter), conversion_(conversion), to_(to), installed_(Module1::UsePortServices(*this)) {}
    JumpAfterConversion(const JumpAfterConversion&) = delete;
    JumpAfterConversion& operator=(const JumpAfterConversion&) = delete;
    link::Handle Open(const std::string&) override { return 0; }
    void Close(link::Handle) override {}
    void EscapeFunction(link::Handle, link::Escape code) override {
      if (code == link::Escape::SetRts) {
        ++seen_;
        pulses_ = 0;
      }
      if (code == link::Escape::ClrDtr && ++pulses_ == 8 && seen_ == conversion_ + 1) counter_.next = to_;
    }
    void GetModemStatus(link::Handle, std::uint32_t& status) override { status = 0; }

   private:
    SteppingCounter& counter_;
    int conversion_;  // 0: the thrown-away one
    std::uint64_t to_;
    int seen_ = 0;
    int pulses_ = 0;
    Module1::ScopedPortServices installed_;
  };

  const struct {
    std::string name;
    std::uint64_t wait;  // where the wait before sample 2 reads the clock, in ticks
    int late;
  } cases[] = {
      {"a whole slot late", 2 * kTicksPerSlot, 1},
      {"one tick less", 2 * kTicksPerSlot - 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingCounter counter;
    JumpAfterConversion ports(counter, 1, c.wait);
    testing::RecordingPriority priority;
    std::vector<std::int16_t> store(13001, 0);
    std::vector<double> startsMs(13001, 0.0);
    const ScheduleOutcome outcome = TakeRecord(store, 20, nullptr, startsMs);
    EXPECT_EQ(outcome.lateSamples, c.late);
    EXPECT_EQ(startsMs[2] - kSampleSpacingMs >= kSampleSpacingMs, c.late == 1) << "the premise: exact time";
    EXPECT_DOUBLE_EQ(outcome.worstLateMs, startsMs[2] - kSampleSpacingMs);
  }
}

// The worst lateness is that of the sample that waited longest behind its due time: here
// sample 15, which follows the last slow conversion some 1.65 ms after boundary 14. The
// lateness is taken at the clock read that ends the wait, the start as the module sees it one
// line call later.
TEST(CaptureSchedule, ReportsTheWorstLateness) {
  const VirtualRun run = TakeVirtualRecord([](int k) -> std::int64_t { return k >= 10 && k <= 14 ? 20'000 : 1'000; },
                                    13001, 200);
  const double expected = static_cast<double>(run.starts[15] - (run.clockStart + kSlotNs * 14)) / 1e6;
  EXPECT_NEAR(run.outcome.worstLateMs, expected, 0.002);
  EXPECT_GT(run.outcome.worstLateMs, 1.5);
}

// A counter whose readings fall exactly on the slot boundaries: a reading equal to the boundary
// ends the wait, so each sample starts on the read that reaches its boundary and not one later.
// One tick is 0.2 ms / 2^16, a power-of-two part of the slot, so tick i x 2^16 reads exactly
// 0.2 x i in double precision and every boundary is hit by some reading.
TEST(CaptureSchedule, AReadingOnTheBoundaryEndsTheWait) {
  // Notes the counter's last reading whenever a conversion starts.
  class StartWatch : public link::PortServices {
   public:
    explicit StartWatch(const SteppingCounter& counter)
        : counter_(counter), installed_(Module1::UsePortServices(*this)) {}
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;
    link::Handle Open(const std::string&) override { return 0; }
    void Close(link::Handle) override {}
    void EscapeFunction(link::Handle, link::Escape code) override {
      if (code == link::Escape::SetRts) startReadings.push_back(counter_.last);
    }
    void GetModemStatus(link::Handle, std::uint32_t& status) override { status = 0; }
    std::vector<std::uint64_t> startReadings;  // by conversion, 0 first

   private:
    const SteppingCounter& counter_;
    Module1::ScopedPortServices installed_;
  };

  SteppingCounter counter;
  StartWatch ports(counter);
  testing::RecordingPriority priority;
  std::vector<std::int16_t> store(13001, 0);
  const int count = 20;
  TakeRecord(store, count);
  ASSERT_EQ(ports.startReadings.size(), std::size_t(count) + 1);
  for (int i = 2; i <= count; ++i) {
    EXPECT_EQ(ports.startReadings[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(i - 1) * kTicksPerSlot) << "sample " << i;
  }
  EXPECT_EQ(counter.last, static_cast<std::uint64_t>(count) * kTicksPerSlot) << "the last wait";
}

// Index 0 is never written, and a count longer than the store stops at its last entry.
TEST(CaptureSchedule, WritesOnlyIndicesOneToCount) {
  const VirtualRun run = TakeVirtualRecord(Fast, 13001, 30);
  EXPECT_EQ(run.store[0], std::int16_t{-7});
  EXPECT_TRUE(std::all_of(run.store.begin() + 1, run.store.begin() + 31, [](std::int16_t v) { return v == 77; }));
  EXPECT_EQ(run.store[31], std::int16_t{-7});

  const VirtualRun past = TakeVirtualRecord(Fast, 101, 500);
  EXPECT_EQ(past.starts.size(), std::size_t{101});
  EXPECT_TRUE(std::all_of(past.store.begin() + 1, past.store.end(), [](std::int16_t v) { return v == 77; }));
  EXPECT_EQ(past.outcome.taken, 100);
}

// A stop request that arrives during a conversion ends the record before the next sample:
// the samples taken so far stay, nothing after them is written, and the priority and the
// supply are put back as after a whole record.
TEST(CaptureSchedule, AStopEndsTheRecordAtTheNextSample) {
  const VirtualRun run = TakeVirtualRecord(Fast, 13001, 200, 40);
  EXPECT_TRUE(run.outcome.stopped);
  EXPECT_EQ(run.outcome.taken, 40);
  EXPECT_EQ(run.starts.size(), std::size_t{41});
  EXPECT_EQ(run.store[40], std::int16_t{77});
  EXPECT_EQ(run.store[41], std::int16_t{-7});
  EXPECT_EQ(run.priority, (std::vector<bool>{true, false}));
}

// A rationed realtime class in virtual time: the ration and the step placement of the timing
// layer, driven by the virtual clock, each step taking the virtual time it is known to take
// here. It notes when each step was made.
class RationedPriority : public timing::PriorityServices {
 public:
  static constexpr std::int64_t kMoveNs = 70'000;
  static constexpr std::int64_t kSwitchNs = 50'000;
  static constexpr std::int64_t kBlockNs = 100'000;

  RationedPriority(VirtualTime& time, const timing::RealtimeLimits& limits, int places)
      : time_(time), ration_(timing::PlanRation(limits, places)), installed_(Module2::UsePriorityServices(*this)) {}
  RationedPriority(const RationedPriority&) = delete;
  RationedPriority& operator=(const RationedPriority&) = delete;

  void SetRealtimeClass(bool on) override {
    if (on) {
      placement_.Reset();
      if (ration_.Start(time_.now) != timing::RationStep::None) Make(timing::RationStep::StepIn);
    } else {
      ration_.Stop(time_.now);
    }
  }
  void OnClockRead() override {
    if (!NoteDueStep()) return;
    if (placement_.AtClockRead(time_.now, IsMove(placement_.Pending()))) Make(placement_.Pending());
  }
  void OnSlack(std::int64_t slackNs) override {
    NoteDueStep();
    if (placement_.AtSlack(time_.now, slackNs, CostOf(placement_.Pending()))) Make(placement_.Pending());
  }

  std::vector<std::int64_t> stepsAt;
  std::vector<timing::RationStep> steps;

 private:
  bool NoteDueStep() {
    if (!ration_.Wanted()) return false;
    if (!placement_.HasPending()) {
      const timing::RationStep step = ration_.Poll(time_.now);
      if (step != timing::RationStep::None) placement_.Due(step, time_.now, ration_.Plan().stepDelayNs);
    }
    return placement_.HasPending();
  }
  bool IsMove(timing::RationStep step) const {
    return ration_.Places() > 1 && (step == timing::RationStep::Hop || step == timing::RationStep::StepIn);
  }
  std::int64_t CostOf(timing::RationStep step) const {
    if (IsMove(step)) return kMoveNs;
    return step == timing::RationStep::Block ? kBlockNs : kSwitchNs;
  }
  void Make(timing::RationStep step) {
    placement_.Made();
    stepsAt.push_back(time_.now);
    steps.push_back(step);
    time_.now += CostOf(step);
  }

  VirtualTime& time_;
  timing::RealtimeRation ration_;
  timing::StepPlacement placement_;
  Module2::ScopedPriorityServices installed_;
};

// Whatever the line calls cost, no step of a rationed realtime class falls inside a
// conversion (from its RTS edge to the end of its eighth clock pulse): the capture names its
// slack, and the steps are made there. Budgets small enough that steps come every few
// milliseconds: out of the class and back in on one CPU, moves between two, blocks against a
// limit on realtime time.
TEST(CaptureSchedule, NoRationStepFallsInsideAConversion) {
  const struct {
    std::string name;
    timing::RealtimeLimits limits;
    int places;
  } budgets[] = {
      {"steps out and in", {30'000, 40'000, -1, 0}, 1},
      {"moves between two CPUs", {190'000, 200'000, -1, 0}, 2},
      {"blocks", {-1, 1'000'000, 20'000, 0}, 1},
  };
  for (const std::int64_t lineNs : {std::int64_t{20}, std::int64_t{1'500}, std::int64_t{3'000}, std::int64_t{10'000}}) {
    for (const auto& budget : budgets) {
      SCOPED_TRACE(budget.name + ", line calls of " + std::to_string(lineNs) + " ns");
      VirtualTime time;
      VirtualCounter counter(time);
      VirtualPorts ports(time, [lineNs](int) { return lineNs; });
      std::vector<std::int64_t> conversionStarts;
      ports.onConversion = [&](int) { conversionStarts.push_back(time.now); };
      RationedPriority priority(time, budget.limits, budget.places);
      std::vector<std::int16_t> store(13001, 0);
      Module1::OpenPort("COM2");
      const int count = 2000;  // 0.4 s and more
      TakeRecord(store, count);
      Module1::ClosePort();

      ASSERT_EQ(ports.ends.size(), conversionStarts.size());
      const auto stepsAfterStart = std::count_if(priority.stepsAt.begin(), priority.stepsAt.end(),
                                                 [&](std::int64_t at) { return at > conversionStarts.front(); });
      EXPECT_GE(stepsAfterStart, 3) << "the budget makes steps during the record";
      for (const std::int64_t at : priority.stepsAt) {
        for (std::size_t k = 0; k < conversionStarts.size(); ++k) {
          EXPECT_FALSE(at >= conversionStarts[k] && at <= ports.ends[k])
              << "a step at " << (at - conversionStarts.front()) / 1000 << " us, inside conversion " << k;
        }
      }
    }
  }
}

// A port call that throws in the middle of a record: the supply and the priority are put back
// all the same, as after a whole record.
TEST(CaptureSchedule, AThrowMidRecordStillPutsThePriorityAndTheSupplyBack) {
  class FailingPort : public testing::RecordingPort {
   public:
    void GetModemStatus(link::Handle handle, std::uint32_t& word) override {
      if (++reads == 8 * 5) throw std::runtime_error("the adapter was unplugged");
      RecordingPort::GetModemStatus(handle, word);
    }
    int reads = 0;
  };
  FailingPort port;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(port);
  testing::RecordingPriority priority;
  bool suppliedAtRealtime = false;
  priority.onSet = [&](bool on) {
    if (on) suppliedAtRealtime = port.LinesOf(port.openResult).brk;
  };
  Module1::OpenPort("COM2");
  std::vector<std::int16_t> store(13001, 0);
  EXPECT_THROW(TakeRecord(store, 100), std::runtime_error);
  EXPECT_TRUE(suppliedAtRealtime);
  EXPECT_EQ(priority.calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(port.LinesOf(port.openResult).brk) << "the module's supply is off again";
  Module1::ClosePort();
}

// A run that holds the realtime class: its first record asks once, with the module supplied;
// every record still switches the supply on and off around itself, but leaves the class to the
// hold, which gives it back once when the run ends, a record that failed midway included.
TEST(CaptureSchedule, ARunHoldingTheRealtimeClassAsksOnceAndGivesBackOnce) {
  class FailingPort : public testing::RecordingPort {
   public:
    void GetModemStatus(link::Handle handle, std::uint32_t& word) override {
      if (++reads == failAtRead) throw std::runtime_error("the adapter was unplugged");
      RecordingPort::GetModemStatus(handle, word);
    }
    int reads = 0;
    int failAtRead = 0;  // never
  };
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the fourth record fails" : "five whole records");
    FailingPort port;
    if (failing) port.failAtRead = 3 * 101 * 8 + 40;
    const Module1::ScopedPortServices installed = Module1::UsePortServices(port);
    testing::RecordingPriority priority;
    std::vector<bool> suppliedAtRequest;
    priority.onSet = [&](bool on) {
      if (on) suppliedAtRequest.push_back(port.LinesOf(port.openResult).brk);
    };
    Module1::OpenPort("COM2");
    std::vector<std::int16_t> store(13001, 0);
    int whole = 0;
    {
      RealtimeHold hold;
      try {
        for (int record = 0; record < 5; ++record) {
          whole += TakeRecord(hold, store, 100, nullptr, Trigger{}).taken == 100 ? 1 : 0;
          EXPECT_FALSE(port.LinesOf(port.openResult).brk) << "each record switches the supply off";
          EXPECT_EQ(priority.calls, (std::vector<bool>{true})) << "the class kept between records";
        }
      } catch (const std::runtime_error&) {
        EXPECT_TRUE(failing);
        EXPECT_FALSE(port.LinesOf(port.openResult).brk);
        EXPECT_TRUE(hold.Held()) << "a failed record leaves the class to the run";
      }
    }
    EXPECT_EQ(whole, failing ? 3 : 5);
    EXPECT_EQ(suppliedAtRequest, std::vector<bool>{true});
    EXPECT_EQ(priority.calls, (std::vector<bool>{true, false}));
    Module1::ClosePort();
  }
}

// Release gives the class back at once and only once; a later record asks again.
TEST(CaptureSchedule, AReleasedHoldAsksAgainForTheNextRecord) {
  testing::RecordingPort port;
  const Module1::ScopedPortServices installed = Module1::UsePortServices(port);
  testing::RecordingPriority priority;
  Module1::OpenPort("COM2");
  std::vector<std::int16_t> store(13001, 0);
  {
    RealtimeHold hold;
    hold.Release();  // nothing held yet: nothing to give back
    EXPECT_TRUE(priority.calls.empty());
    TakeRecord(hold, store, 20, nullptr, Trigger{});
    hold.Release();
    hold.Release();
    EXPECT_EQ(priority.calls, (std::vector<bool>{true, false}));
    TakeRecord(hold, store, 20, nullptr, Trigger{});
  }
  EXPECT_EQ(priority.calls, (std::vector<bool>{true, false, true, false}));
  Module1::ClosePort();
}

// ---- A trigger ------------------------------------------------------------------------------

// A record on `trigger` from the simulated module with signal `spec`, every line call 1 us.
VirtualRun TakeTriggeredRecord(const std::string& spec, const Trigger& trigger, int count, int stopAtConversion = 0) {
  return TakeVirtualRecord(Fast, 13001, count, stopAtConversion, spec, trigger);
}

// The value the module read at virtual instant `at` (noise-free signals only).
std::int16_t SignalAt(const std::string& spec, std::int64_t origin, std::int64_t at) {
  std::mt19937 unused;
  return link::SignalValue(link::ParseSignalSpec(spec).spec, static_cast<double>(at - origin) / 1e9, unused);
}

// On a square (28 below, 228 above), the record's sample count / 10 + 1 is the first
// conversion after the edge, the tenth before it are the conversions just before it, and the
// rest follow on; each of them holds what the module read at its start. The conversions of the
// wait and of the record keep the schedule's slots throughout. A 200 Hz square has edges before
// the tenth has been taken: those are passed over, or the record would begin with samples
// never taken.
TEST(TriggeredSchedule, TheEdgeStandsAtATenthOfTheRecord) {
  const struct {
    std::string name;
    std::string square;
    std::int64_t halfPeriodNs;
    Trigger trigger;
    int count;
    std::int16_t before, after;
  } cases[] = {
      {"rising at 128, 550 samples", "sim:wave=square,freq=2", 250'000'000, {TriggerEdge::Rising, 128, 0.0}, 550, 28, 228},
      {"falling at 128, 550 samples", "sim:wave=square,freq=2", 250'000'000, {TriggerEdge::Falling, 128, 0.0}, 550, 228, 28},
      {"rising at 200, 2750 samples", "sim:wave=square,freq=2", 250'000'000, {TriggerEdge::Rising, 200, 0.0}, 2750, 28, 228},
      {"rising at 128, 11000 samples", "sim:wave=square,freq=2", 250'000'000, {TriggerEdge::Rising, 128, 0.0}, 11000, 28, 228},
      {"rising at 128 on 200 Hz, edges before the tenth is in", "sim:wave=square,freq=200", 2'500'000,
       {TriggerEdge::Rising, 128, 0.0}, 550, 28, 228},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& square = c.square;
    const VirtualRun run = TakeTriggeredRecord(square, c.trigger, c.count);
    ASSERT_EQ(run.outcome.taken, c.count);
    EXPECT_FALSE(run.outcome.timedOut);
    EXPECT_FALSE(run.outcome.stopped);
    EXPECT_EQ(run.outcome.lateSamples, 0);
    const int edge = c.count / 10 + 1;
    EXPECT_EQ(run.store[static_cast<std::size_t>(edge - 1)], c.before);
    EXPECT_EQ(run.store[static_cast<std::size_t>(edge)], c.after);
    // The record is the last `count` conversions; the edge's own lies just past a half period.
    ASSERT_GT(run.starts.size(), std::size_t(c.count));
    const std::size_t first = run.starts.size() - static_cast<std::size_t>(c.count);
    for (int k = 1; k <= c.count; ++k) {
      const std::size_t at = first + static_cast<std::size_t>(k - 1);
      ASSERT_EQ(run.store[static_cast<std::size_t>(k)], SignalAt(square, run.origin, run.starts[at])) << "sample " << k;
    }
    // The starts are noted from where sample 1's slot begins, as without a trigger: sample 1 is
    // conversion `first`, its slot 0.2 ms per conversion after the clock start. Each noted start
    // is the clock read just before the module saw its conversion begin, and all lie on the grid.
    const std::int64_t recordStart = run.clockStart + kSlotNs * static_cast<std::int64_t>(first - 1);
    for (int k = 1; k <= c.count; ++k) {
      const std::size_t at = first + static_cast<std::size_t>(k - 1);
      const double seenByModuleNs = static_cast<double>(run.starts[at] - recordStart);
      const double notedNs = run.startsMs[static_cast<std::size_t>(k)] * 1e6;
      ASSERT_LE(notedNs, seenByModuleNs + 1.0) << "sample " << k;
      ASSERT_GE(notedNs, seenByModuleNs - static_cast<double>(Fast(k) + 2 * kReadNs)) << "sample " << k;
      // The origin is subtracted from clock readings of some 500 ms: a rounding of the doubles
      // (1e-13 ms) is no start before its slot.
      const double offGrid = run.startsMs[static_cast<std::size_t>(k)] - kSampleSpacingMs * (k - 1);
      ASSERT_GE(offGrid, -1e-9) << "sample " << k;
      ASSERT_LT(offGrid, 0.0005) << "sample " << k << " reads as its slot to the microsecond";
    }
    EXPECT_EQ(run.startsMs[0], -7.0);
    EXPECT_EQ(run.startsMs[static_cast<std::size_t>(c.count + 1)], -7.0);
    const std::int64_t edgeAt = run.starts[first + static_cast<std::size_t>(edge - 1)] - run.origin;
    EXPECT_LT(edgeAt % c.halfPeriodNs, kSlotNs + 2'000) << "the first conversion after a change of the square";
    EXPECT_EQ(run.store[0], -7);
    EXPECT_EQ(run.store[static_cast<std::size_t>(c.count + 1)], -7);
    // Every conversion from the clock start on, the wait's too, starts on its slot boundary (the
    // first at once after the thrown-away one).
    for (std::size_t j = 1; j < run.starts.size(); ++j) {
      const std::int64_t boundary = run.clockStart + kSlotNs * static_cast<std::int64_t>(j - 1);
      ASSERT_GE(run.starts[j], boundary) << "conversion " << j;
      ASSERT_LE(run.starts[j], std::max(boundary, run.ends[j - 1]) + 2 * kReadNs + 1'000) << "conversion " << j;
    }
    EXPECT_GE(run.finished, run.clockStart + kSlotNs * static_cast<std::int64_t>(run.starts.size() - 1));
    EXPECT_EQ(run.priority, (std::vector<bool>{true, false}));
    EXPECT_FALSE(run.suppliedAfter);
  }
}

// Noise that crosses the level again and again but stays within the hysteresis never fires;
// the same signal once it swings farther does, at a sample at or past the level after one
// that was below it.
TEST(TriggeredSchedule, NoiseWithinTheHysteresisDoesNotFire) {
  const Trigger rising{TriggerEdge::Rising, 128, 0.2};
  const VirtualRun quiet = TakeTriggeredRecord("sim:wave=dc,offset=128,noise=3", rising, 550);
  EXPECT_TRUE(quiet.outcome.timedOut);
  EXPECT_EQ(quiet.outcome.taken, 0);

  const VirtualRun noisy = TakeTriggeredRecord("sim:wave=dc,offset=128,noise=12", rising, 550);
  ASSERT_FALSE(noisy.outcome.timedOut);
  ASSERT_EQ(noisy.outcome.taken, 550);
  EXPECT_GE(noisy.store[56], 128);
  EXPECT_LT(noisy.store[55], 128);
}

// No edge within the time-out: no record. The store is as it was, the wait ended at the
// time-out on the clock (within a slot), and the priority and the supply are back. A stop
// request during the wait ends it the same way, at the next sample.
TEST(TriggeredSchedule, ATimeOutOrAStopDuringTheWaitTakesNoRecord) {
  const VirtualRun run = TakeTriggeredRecord("sim:wave=dc,offset=77", {TriggerEdge::Rising, 128, 0.05}, 550);
  EXPECT_TRUE(run.outcome.timedOut);
  EXPECT_FALSE(run.outcome.stopped);
  EXPECT_EQ(run.outcome.taken, 0);
  EXPECT_TRUE(std::all_of(run.store.begin(), run.store.end(), [](std::int16_t v) { return v == -7; }));
  EXPECT_TRUE(std::all_of(run.startsMs.begin(), run.startsMs.end(), [](double v) { return v == -7.0; }));
  EXPECT_GE(run.finished - run.clockStart, 50'000'000);
  EXPECT_LT(run.finished - run.clockStart, 50'000'000 + 2 * kSlotNs);
  EXPECT_EQ(run.priority, (std::vector<bool>{true, false}));
  EXPECT_FALSE(run.suppliedAfter);

  const VirtualRun stopped = TakeTriggeredRecord("sim:wave=dc,offset=77", {TriggerEdge::Rising, 128, 0.0}, 550, 3000);
  EXPECT_TRUE(stopped.outcome.stopped);
  EXPECT_FALSE(stopped.outcome.timedOut);
  EXPECT_EQ(stopped.outcome.taken, 0);
  EXPECT_EQ(stopped.starts.size(), std::size_t{3001});
  EXPECT_TRUE(std::all_of(stopped.store.begin(), stopped.store.end(), [](std::int16_t v) { return v == -7; }));
  EXPECT_TRUE(std::all_of(stopped.startsMs.begin(), stopped.startsMs.end(), [](double v) { return v == -7.0; }));
  EXPECT_EQ(stopped.priority, (std::vector<bool>{true, false}));
  EXPECT_FALSE(stopped.suppliedAfter);
}

// Lateness is counted over the record's samples, the tenth taken during the wait included, and
// not over the wait before them. A 2 Hz square's first rising edge comes at 0.5 s, conversion
// 2501 or so; the record's tenth before it is conversions 2446 to 2500. Five slow conversions
// (as in the schedule's own test, 13 late samples) well before that tenth count for nothing;
// the same five inside it count, and the record's noted starts show the same samples late.
// One slow conversion (0.52 ms) puts the one after it 0.32 ms late and no other: just before
// the edge's conversion, the edge's sample is late, as is sample 2 after a slow sample 1; just
// before the ring's oldest, the record's
// sample 1, it is not, as a record without a trigger counts sample 1 late never (it is due
// when it starts, after the thrown-away conversion).
TEST(TriggeredSchedule, LatenessCountsTheRecordsSamplesOnly) {
  const struct {
    std::string name;
    int firstSlow;
    int slow;  // conversions
    int late;
  } cases[] = {{"slow conversions early in the wait", 1000, 5, 0},
               {"slow conversions in the tenth before the edge", 2460, 5, 13},
               {"a slow conversion just before the record's first sample", 2445, 1, 0},
               {"a slow first sample, the second late", 2446, 1, 1},
               {"a slow conversion just before the edge's", 2500, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int first = c.firstSlow;
    const int end = c.firstSlow + c.slow;
    const VirtualRun run = TakeVirtualRecord(
        [first, end](int k) -> std::int64_t { return k >= first && k < end ? 20'000 : 1'000; }, 13001, 550, 0,
        "sim:wave=square,freq=2", {TriggerEdge::Rising, 128, 0.0});
    ASSERT_EQ(run.outcome.taken, 550);
    EXPECT_EQ(run.starts.size(), std::size_t{2501} + 495) << "the edge at the expected conversion";
    EXPECT_EQ(run.outcome.lateSamples, c.late);
    EXPECT_EQ(run.outcome.worstLateMs >= kSampleSpacingMs, c.late > 0) << run.outcome.worstLateMs << " ms";
  }
}

// A trigger that is off takes the record at once, as without one.
TEST(TriggeredSchedule, OffTakesTheRecordAtOnce) {
  const VirtualRun run = TakeTriggeredRecord("sim:wave=dc,offset=77", Trigger{}, 100);
  EXPECT_EQ(run.outcome.taken, 100);
  EXPECT_EQ(run.starts.size(), std::size_t{101});
}

}  // namespace
}  // namespace valomer::scope
