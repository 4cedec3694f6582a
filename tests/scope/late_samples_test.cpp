// The line written after a record that could not keep its schedule.

#include "late_samples.h"

#include <gtest/gtest.h>

#include <string>

namespace valomer::scope {
namespace {

TEST(LateSamplesLine, CountsTheLateSamplesAndNamesTheWorstAndTheCause) {
  const struct {
    ScheduleOutcome outcome;
    int count;
    std::string cause;
    std::string line;
  } cases[] = {
      {{11000, 37, 1.84, false}, 11000, std::string(kLikelyLateCause),
       "capture: 37 of 11000 samples started late, worst 1.8 ms; the port's line calls may be "
       "too slow (USB adapter?) or the realtime class was refused"},
      {{550, 1, 0.2, false}, 550, "the realtime class was refused",
       "capture: 1 of 550 samples started late, worst 0.2 ms; the realtime class was refused"},
      {{550, 2, 0.25, false}, 550, "", "capture: 2 of 550 samples started late, worst 0.2 ms"},
      // Samples later than the others but less than a whole slot: the schedule was kept.
      {{11000, 0, 0.19, false}, 11000, std::string(kLikelyLateCause), ""},
      {{}, 550, std::string(kLikelyLateCause), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LateSamplesLine(c.outcome, c.count, c.cause), c.line);
  }
  EXPECT_EQ(LateSamplesLine({11000, 37, 1.84, false}, 11000),
            LateSamplesLine({11000, 37, 1.84, false}, 11000, kLikelyLateCause));
  // The window's title says the same without the line's "capture: ".
  for (const auto& c : cases) {
    const std::string summary = LateSamplesSummary(c.outcome, c.count, c.cause);
    EXPECT_EQ(summary.empty() ? summary : "capture: " + summary, c.line);
  }
}

// A record streamed by a device whose clock may have stopped had no realtime class to be
// refused: its line names the device, whatever the caller passed.
TEST(LateSamplesLine, AStreamingDeviceThatMayHaveStalledIsTheCause) {
  ScheduleOutcome outcome{.taken = 550, .lateSamples = 550, .worstLateMs = 9.96};
  outcome.deviceMayHaveStalled = true;
  for (const std::string_view given : {kLikelyLateCause, LikelyLateCause(timing::RealtimeOutcome::NoRealtimeKit)}) {
    EXPECT_EQ(LateSamplesLine(outcome, 550, given),
              "capture: 550 of 550 samples started late, worst 10.0 ms; " + std::string(kAdapterStallCause));
  }
  EXPECT_TRUE(kAdapterStallCause.starts_with("the adapter may have stalled: "));
}

// The cause follows the realtime request's answer: a refusal says which way it failed, a grant
// points at the port or the machine, an unknown answer names both.
TEST(LateSamplesLine, TheCauseFollowsTheRealtimeAnswer) {
  using timing::RealtimeOutcome;
  EXPECT_EQ(LikelyLateCause(RealtimeOutcome::NoRealtimeKit),
            timing::RealtimeOutcomeText(RealtimeOutcome::NoRealtimeKit));
  EXPECT_EQ(LikelyLateCause(RealtimeOutcome::RealtimeKitTimedOut),
            timing::RealtimeOutcomeText(RealtimeOutcome::RealtimeKitTimedOut));
  EXPECT_EQ(LikelyLateCause(RealtimeOutcome::Unknown), kLikelyLateCause);
  // A grant that was lost in the run is not a grant: the line names the loss, not the port.
  EXPECT_EQ(LikelyLateCause(RealtimeOutcome::RealtimeKitNotRenewed),
            timing::RealtimeOutcomeText(RealtimeOutcome::RealtimeKitNotRenewed));
  EXPECT_EQ(LikelyLateCause(RealtimeOutcome::RealtimeKitNotRenewed).find("USB adapter"),
            std::string_view::npos);
  // Windows asks for less than realtime; what it refuses is named as a Linux refusal is.
  for (const auto refused : {RealtimeOutcome::HighClassRefused, RealtimeOutcome::TimeCriticalRefused}) {
    EXPECT_EQ(LikelyLateCause(refused), timing::RealtimeOutcomeText(refused));
  }
  for (const auto granted : {RealtimeOutcome::GrantedDirectly, RealtimeOutcome::GrantedByRealtimeKit,
                             RealtimeOutcome::HighClassGranted}) {
    EXPECT_NE(LikelyLateCause(granted).find("USB adapter"), std::string_view::npos);
    EXPECT_EQ(LikelyLateCause(granted).find("refused"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace valomer::scope
