// The trigger's edge watch and its text form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trigger.h"

namespace valomer::scope {
namespace {

// Returns the positions (0 first) at which the watch fires over `values`.
std::vector<int> FiringsOver(const Trigger& trigger, const std::vector<int>& values) {
  // A fresh watch per call, so no case inherits another's arming.
  EdgeWatch watch(trigger);
  std::vector<int> at;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Positions are indices into values, so the first value is position 0.
    if (watch.Fires(values[i])) at.push_back(static_cast<int>(i));
  }
  return at;
}

// In these cases, at level 128 a rising watch arms only at 124 or lower. A start at or above the
// level arms nothing. At level 1 the value 0 arms, and at 254 the value 255 does for falling.
TEST(EdgeWatch, FiresOnceAtEachEdgeThatClearsTheHysteresis) {
  const Trigger rising{TriggerEdge::Rising, 128, 0.0};
  const Trigger falling{TriggerEdge::Falling, 128, 0.0};
  const struct {
    std::string name;
    Trigger trigger;
    std::vector<int> values;
    std::vector<int> firings;
  } cases[] = {
      {"a clean rising edge", rising, {20, 20, 127, 128, 200, 200}, {3}},
      {"a clean falling edge", falling, {200, 129, 128, 20}, {2}},
      {"rising ignores a falling edge", rising, {200, 20, 20}, {}},
      {"starting above the level is no edge", rising, {130, 135, 200}, {}},
      {"a jump straight past the level", rising, {0, 255}, {1}},
      // Noise of 3 counts about the level crosses it again and again but never gets 4 below.
      {"noise within the hysteresis", rising, {125, 129, 126, 131, 125, 128, 127, 130}, {}},
      {"noise after an edge does not fire again", rising, {100, 128, 126, 129, 125, 130}, {1}},
      {"back past the hysteresis arms again", rising, {100, 128, 124, 128}, {1, 3}},
      {"falling noise within the hysteresis", falling, {131, 127, 130, 126, 131}, {}},
      {"at the lowest level, 0 arms", Trigger{TriggerEdge::Rising, 1, 0.0}, {5, 0, 1}, {2}},
      {"at the highest level, 255 arms", Trigger{TriggerEdge::Falling, 254, 0.0}, {200, 255, 254}, {2}},
      {"off never fires", Trigger{}, {0, 255, 0, 255}, {}},
  };
  for (const auto& c : cases) {
    // The whole list is compared, so an extra or a missing firing fails.
    EXPECT_EQ(FiringsOver(c.trigger, c.values), c.firings) << c.name;
  }
}

TEST(TriggerText, ReadsBackWhatItWrites) {
  // The third field, 3.0 here, leaves no trace in the text, and parsed triggers come back with 0.0
  // there.
  EXPECT_EQ(TriggerText({TriggerEdge::Rising, 128, 3.0}), "rising 128");
  EXPECT_EQ(TriggerText({TriggerEdge::Falling, 1, 0.0}, ':'), "falling:1");
  EXPECT_EQ(TriggerText({}), "off");
  // The separator must match the one written: "rising:128" parsed with the default fails below.
  const auto rising = ParseTrigger("rising:254", ':');
  ASSERT_TRUE(rising.has_value());
  EXPECT_EQ(*rising, (Trigger{TriggerEdge::Rising, 254, 0.0}));
  const auto falling = ParseTrigger("falling 40");
  ASSERT_TRUE(falling.has_value());
  EXPECT_EQ(*falling, (Trigger{TriggerEdge::Falling, 40, 0.0}));
  // Levels 0 and 255 are refused, while 1 and 254 parse, so accepted levels run 1..254. Extra
  // spaces, trailing characters and unknown words fail too.
  for (const char* bad : {"", "rising", "rising 0", "rising 255", "rising 12x", "up 128", "rising:128", "rising  128",
                          "falling -3"}) {
    EXPECT_FALSE(ParseTrigger(bad).has_value()) << bad;
  }
}

TEST(TriggerText, PretriggerIsATenth) {
  // A tenth rounded down: 9 gives 0, not 0.9.
  EXPECT_EQ(PretriggerSamples(550), 55);
  EXPECT_EQ(PretriggerSamples(11000), 1100);
  EXPECT_EQ(PretriggerSamples(9), 0);
  EXPECT_EQ(PretriggerSamples(0), 0);
}

}  // namespace
}  // namespace valomer::scope
