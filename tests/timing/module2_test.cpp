// Module2 over a test counter and a recording priority switch.

#include "module2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "timing_doubles.h"

namespace {

using valomer::timing::testing::RecordingPriority;
using valomer::timing::testing::TestCounter;

constexpr double kDefaultTick = 0.000838096515;
constexpr std::uint64_t kTwoTo31 = std::uint64_t{1} << 31;
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxCounter = std::numeric_limits<std::uint64_t>::max();

// Puts the doubles in place with the clock state of a fresh program, and puts back whatever
// was there before.
class Module2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Module2::MsPerTick = 0.0;
    Module2::ClockStart = 0;
  }
  void TearDown() override {
    Module2::MsPerTick = 0.0;
    Module2::ClockStart = 0;
  }

  // Starts the clock at `start` on a counter of `frequency` and forgets the reads so far.
  void StartAt(std::uint64_t frequency, std::uint64_t start) {
    counter.frequency = frequency;
    counter.value = start;
    Module2::StartClock();
    counter.reads.clear();
  }

  TestCounter counter;
  RecordingPriority priority;

 private:
  Module2::ScopedCounterServices counterInstalled_ = Module2::UseCounterServices(counter);
  Module2::ScopedPriorityServices priorityInstalled_ = Module2::UsePriorityServices(priority);
};

TEST_F(Module2Test, BeforeAnyStartClockTheRawCounterCountsInTicksOfTheOldPcTimer) {
  for (const std::uint64_t raw : {std::uint64_t{0}, std::uint64_t{1'193'180}, kTwoTo32 + 7}) {
    counter.value = raw;
    EXPECT_EQ(Module2::ElapsedMs(), static_cast<double>(raw) * kDefaultTick) << raw;
    EXPECT_EQ(Module2::MsPerTick, kDefaultTick);
  }
}

TEST_F(Module2Test, RightAfterStartClockElapsedIsSmallAndGrowsWithTheCounter) {
  counter.stepPerRead = 250;  // 0.25 us per read at 1 GHz
  StartAt(1'000'000'000, 5'000'000'000'000);

  double previous = Module2::ElapsedMs();
  EXPECT_GE(previous, 0.0);
  EXPECT_LE(previous, 0.00025);
  for (int read = 0; read < 4; ++read) {
    const double now = Module2::ElapsedMs();
    EXPECT_NEAR(now - previous, 0.00025, 1e-12);
    previous = now;
  }
}

// A 32-bit or signed intermediate, or a subtraction done in double precision, breaks at one of
// these: 2^63 + 1 is no double, and the wrap past 2^64 - 1 needs the unsigned difference.
TEST_F(Module2Test, ElapsedStaysContinuousWhereTheCounterCrossesABoundary) {
  const struct {
    const char* name;
    std::uint64_t boundary;
  } cases[] = {
      {"2^31", kTwoTo31}, {"2^32", kTwoTo32}, {"3 x 2^32", 3 * kTwoTo32},
      {"2^63", kTwoTo63}, {"2^64 (wrap)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    counter.stepPerRead = 0;
    StartAt(10'000'000, c.boundary - 3);
    counter.stepPerRead = 1;
    for (int tick = 0; tick <= 6; ++tick) {
      EXPECT_EQ(Module2::ElapsedMs(), tick * 0.0001) << "tick " << tick;
    }
    // A run that started long before the boundary and reads long after it.
    counter.stepPerRead = 0;
    StartAt(10'000'000, c.boundary - 20'000'000);
    counter.value = c.boundary + 30'000'000;
    EXPECT_DOUBLE_EQ(Module2::ElapsedMs(), 5000.0);
  }
}

// MsPerTick is checked against values worked out by hand; one second of counting must then
// read as 1000 ms whatever the frequency.
TEST_F(Module2Test, AnyCounterFrequencyGivesTheTickOfAThousandOverIt) {
  const struct {
    std::uint64_t frequency;
    double msPerTick;
  } cases[] = {
      {1, 1000.0},
      {1'193'180, 8.380965151946898e-4},
      {3'579'545, 2.7936511484001457e-4},
      {10'000'000, 1e-4},
      {kTwoTo31 - 1, 4.656612875245797e-7},
      {kTwoTo31, 4.6566128730773926e-7},
      {kTwoTo32, 2.3283064365386963e-7},
      {1'000'000'000, 1e-6},
      {kTwoTo63, 1.0842021724855044e-16},
      {kMaxCounter, 5.421010862427522e-17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    StartAt(c.frequency, 0);
    EXPECT_DOUBLE_EQ(Module2::MsPerTick, c.msPerTick);
    counter.value = c.frequency;
    EXPECT_DOUBLE_EQ(Module2::ElapsedMs(), 1000.0);
  }
}

TEST_F(Module2Test, ACounterWithoutFrequencyKeepsTheClockFinite) {
  counter.stepPerRead = 1'193'180;
  StartAt(0, 42);
  EXPECT_EQ(Module2::MsPerTick, kDefaultTick);
  const double first = Module2::ElapsedMs();
  const double second = Module2::ElapsedMs();
  EXPECT_TRUE(std::isfinite(first));
  EXPECT_NEAR(second - first, 1000.0, 1e-6);
}

TEST_F(Module2Test, WaitWithNoDelayOrANegativeOneReturnsAtTheSecondRead) {
  const struct {
    double delay;
    std::uint64_t stepPerRead;
  } cases[] = {
      {0.0, 1}, {0.0, 0}, {-0.0, 0}, {-1.0, 1}, {-1.0, 0}, {-1e9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "delay " << c.delay << " step " << c.stepPerRead);
    counter.stepPerRead = c.stepPerRead;
    StartAt(1'193'180, 1000);
    Module2::WaitMs(c.delay);
    EXPECT_EQ(counter.reads.size(), 2u);
  }
}

// The counter moves on by a fixed step per read; the wait must end at the first read that is
// 0.01 ms or more after its first read, and not one read earlier or later.
TEST_F(Module2Test, WaitForAHundredthOfAMillisecondEndsAtTheFirstReadPastIt) {
  const struct {
    std::uint64_t frequency;
    std::uint64_t stepPerRead;
  } cases[] = {
      {1'000, 1},  // one tick is a whole millisecond
      {1'193'180, 1},       {1'193'180, 5},     {3'579'545, 2},         {10'000'000, 7},
      {1'000'000'000, 997}, {kTwoTo31, 12'345}, {kTwoTo32 + 1, 40'000},
  };
  constexpr double kDelay = 0.01;
  constexpr double kRounding = 1e-12;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "f " << c.frequency << " step " << c.stepPerRead);
    counter.stepPerRead = c.stepPerRead;
    StartAt(c.frequency, kTwoTo32 - 100 * c.stepPerRead);  // crosses 2^32 on the way
    Module2::WaitMs(kDelay);

    const auto& reads = counter.reads;
    ASSERT_GE(reads.size(), 2u);
    const auto msAfterFirst = [&](std::uint64_t value) {
      return static_cast<double>(value - reads.front()) * 1000.0 / static_cast<double>(c.frequency);
    };
    EXPECT_GE(msAfterFirst(reads.back()), kDelay - kRounding);
    if (reads.size() > 2) {
      EXPECT_LT(msAfterFirst(reads[reads.size() - 2]), kDelay + kRounding);
    }
  }
}

TEST_F(Module2Test, EveryClockReadGivesThePrioritySwitchItsTurn) {
  counter.stepPerRead = 3;
  StartAt(1'193'180, 0);
  Module2::ElapsedMs();
  Module2::WaitMs(0.05);
  // The Linux switch rations realtime on these calls; a spin that skipped them would run into
  // the kernel's throttle.
  EXPECT_EQ(priority.clockReads, static_cast<int>(counter.reads.size()));
}

TEST_F(Module2Test, AnyNonZeroValueSelectsTheRealtimeClass) {
  const struct {
    std::int16_t on;
    bool realtime;
  } cases[] = {
      {1, true}, {-1, true}, {2, true}, {32767, true}, {-32768, true}, {0, false},
  };
  for (const auto& c : cases) {
    priority.classes.clear();
    Module2::SetRealtime(c.on);
    ASSERT_EQ(priority.classes.size(), 1u) << c.on;
    EXPECT_EQ(priority.classes.front(), c.realtime) << c.on;
  }
}

// Each guard names the services it replaced and puts them back when it ends, innermost first;
// one moved away puts them back once, when its new holder ends.
TEST_F(Module2Test, GuardsPutBackTheServicesInUseBefore) {
  TestCounter other;
  RecordingPriority otherPriority;
  std::optional<Module2::ScopedPriorityServices> heldPriority;
  {
    const Module2::ScopedCounterServices counterGuard = Module2::UseCounterServices(other);
    Module2::ScopedPriorityServices priorityGuard = Module2::UsePriorityServices(otherPriority);
    EXPECT_EQ(&counterGuard.Previous(), &counter);
    EXPECT_EQ(&priorityGuard.Previous(), &priority);
    {
      const Module2::ScopedCounterServices back = Module2::UseCounterServices(counter);
      EXPECT_EQ(&back.Previous(), &other);
    }
    Module2::ElapsedMs();
    EXPECT_EQ(other.reads.size(), 1u) << "the inner guard put the outer one's counter back";
    EXPECT_EQ(otherPriority.clockReads, 1);
    heldPriority.emplace(std::move(priorityGuard));
  }
  Module2::ElapsedMs();
  EXPECT_EQ(counter.reads.size(), 1u);
  EXPECT_EQ(otherPriority.clockReads, 2) << "a guard moved away puts nothing back";
  EXPECT_EQ(priority.clockReads, 0);
  heldPriority.reset();
  Module2::ElapsedMs();
  EXPECT_EQ(priority.clockReads, 1);
  EXPECT_EQ(other.reads.size(), 1u);
  EXPECT_EQ(otherPriority.clockReads, 2);
}

// SlackUntil is a clock read like ElapsedMs that also tells the priority backend how long the
// caller will only spin: the time left to the boundary, in nanoseconds, none when the boundary
// has passed.
TEST_F(Module2Test, SlackUntilReadsTheClockAndNamesTheTimeLeftToTheBoundary) {
  const struct {
    double boundaryMs;
    std::int64_t slackNs;
  } cases[] = {{0.5, 300'000}, {0.2, 0}, {0.1, 0}, {std::nan(""), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boundaryMs);
    StartAt(1'000'000'000, 5'000);
    counter.value = 5'000 + 200'000;  // 0.2 ms after the start
    priority.slacks.clear();
    const int readsBefore = priority.clockReads;
    EXPECT_DOUBLE_EQ(Module2::SlackUntil(c.boundaryMs), 0.2);
    EXPECT_EQ(priority.clockReads, readsBefore + 1) << "one clock read, polled like any other";
    EXPECT_EQ(priority.slacks, std::vector<std::int64_t>{c.slackNs});
  }
}

}  // namespace
