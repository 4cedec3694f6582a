// Where a due ration step is made, on made-up times: in a slack the caller names and that is
// long enough, never at a clock read while the caller names its slack, and at once or after a
// short while when it names none.

#include "step_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using valomer::timing::kLongestMoveDelayNs;
using valomer::timing::kSlackWordLapseNs;
using valomer::timing::kWorkBetweenReadsNs;
using valomer::timing::RationStep;
using valomer::timing::StepPlacement;

constexpr std::int64_t kUs = 1'000;
constexpr std::int64_t kAllowance = 5'000 * kUs;
constexpr std::int64_t kCost = 70 * kUs;

// A capture that names its slack before each 0.2 ms slot's spin: `slackUs` of it, then the
// spin, then a conversion whose start-pulse wait reads the clock. Returns the time at which
// the step due at 0 was made, and whether that was at a slack word.
struct Made {
  std::int64_t at = -1;
  bool atSlack = false;
};

Made RunCapture(StepPlacement& placement, std::int64_t slackUs, std::int64_t slots = 200) {
  placement.AtSlack(-200 * kUs, 100 * kUs, kCost);  // the capture has named its slack before
  placement.Due(RationStep::Hop, 0, kAllowance);
  for (std::int64_t slot = 0; slot < slots; ++slot) {
    const std::int64_t t = slot * 200 * kUs;
    if (placement.AtSlack(t, slackUs * kUs, kCost)) return {t, true};
    for (std::int64_t read = t + 50; read < t + slackUs * kUs; read += 50) {
      if (placement.AtClockRead(read, true)) return {read, false};
    }
    // The conversion: a read at its start pulse, one 10 us later.
    const std::int64_t pulse = t + std::max<std::int64_t>(slackUs, 0) * kUs + 2 * kUs;
    if (placement.AtClockRead(pulse, true)) return {pulse, false};
    if (placement.AtClockRead(pulse + 10 * kUs, true)) return {pulse + 10 * kUs, false};
  }
  return {};
}

TEST(StepPlacement, WithItsSlackNamedAStepIsMadeOnlyThere) {
  const struct {
    std::string name;
    std::int64_t slackUs;
    std::int64_t madeAt;  // -1: not within the run
  } cases[] = {
      {"a slack longer than the step: at the first one", 150, 0},
      {"just long enough", 70, 0},
      // Every conversion overran: the step is made at the first slack past its allowance,
      // between two conversions.
      {"no slack at all", 0, 5'000 * kUs},
      {"slack shorter than the step", 60, 5'000 * kUs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepPlacement placement;
    const Made made = RunCapture(placement, c.slackUs);
    EXPECT_TRUE(made.atSlack) << "made at a clock read, at " << made.at;
    EXPECT_EQ(made.at, c.madeAt);
  }
}

// Without slack words (or once they have stopped for a while) the rule needs none: a move at
// the first read after the caller worked between two reads, or after a short while at the
// latest; any other step at once.
TEST(StepPlacement, WithoutSlackWordsAMoveFollowsTheCallersWork) {
  {
    StepPlacement placement;
    placement.Due(RationStep::Hop, 0, kAllowance);
    EXPECT_FALSE(placement.AtClockRead(50, true)) << "back-to-back reads: the caller spins";
    EXPECT_FALSE(placement.AtClockRead(100, true));
    EXPECT_TRUE(placement.AtClockRead(100 + kWorkBetweenReadsNs, true)) << "it worked in between";
  }
  {
    StepPlacement placement;
    placement.Due(RationStep::Hop, 0, kAllowance);
    std::int64_t t = 0;
    while (!placement.AtClockRead(t += 50, true)) {
    }
    EXPECT_EQ(t, kLongestMoveDelayNs) << "a caller that never works gets its move all the same";
  }
  for (const RationStep step : {RationStep::StepOut, RationStep::Block, RationStep::StepIn}) {
    StepPlacement placement;
    placement.Due(step, 0, kAllowance);
    EXPECT_TRUE(placement.AtClockRead(50, false));
  }
  {
    // Slack words that have stopped: the last one lies longer than the lapse back.
    StepPlacement placement;
    placement.AtSlack(0, 100 * kUs, kCost);
    placement.Due(RationStep::StepOut, 1'000, kAllowance);
    EXPECT_FALSE(placement.AtClockRead(kSlackWordLapseNs - 1, false));
    EXPECT_TRUE(placement.AtClockRead(kSlackWordLapseNs, false));
  }
}

TEST(StepPlacement, ANewRunForgetsThePendingStepAndTheSlackWords) {
  StepPlacement placement;
  placement.AtSlack(0, 100 * kUs, kCost);
  placement.Due(RationStep::Hop, 10, kAllowance);
  placement.Reset();
  EXPECT_FALSE(placement.HasPending());
  EXPECT_FALSE(placement.NamesItsSlack(20));
  EXPECT_FALSE(placement.AtSlack(30, 100 * kUs, kCost)) << "nothing to make";
}

}  // namespace
