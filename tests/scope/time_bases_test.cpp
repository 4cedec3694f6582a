// The five time bases by their ms/div: each button's figure, the read-out that shows it, the
// record that fills the plot at it, and the lookup by the figure (a --timebase value, a file's
// "# time base:" line) that finds exactly its button and nothing for any other figure.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "capture_schedule.h"
#include "time_bases.h"

namespace valomer::scope {
namespace {

TEST(TimeBases, EachButtonByItsMsPerDivision) {
  // The figures on the buttons Option1 to Option5, left to right.
  const int expected[] = {200, 100, 50, 20, 10};
  ASSERT_EQ(std::size(expected), kTimeBases.size());
  for (int index = 1; index <= 5; ++index) {
    SCOPED_TRACE(index);
    const TimeBase& base = TimeBaseOf(index);
    const int ms = expected[index - 1];
    EXPECT_EQ(base.MsPerDivision(), ms);
    EXPECT_EQ(std::string(base.readout), std::to_string(ms)) << "the read-out shows the figure";
    // A record fills the plot's eleven divisions at its time base, one sample every 0.2 ms.
    EXPECT_DOUBLE_EQ(base.recordLength * kSampleSpacingMs, 11.0 * ms);
    EXPECT_EQ(TimeBaseIndexAt(ms), index);
  }
}

TEST(TimeBases, NoButtonForAnyOtherFigure) {
  // Among them a record length, a zoom and a position bar maximum, which name no time base.
  for (const int ms : {0, -10, -200, 1, 2, 5, 15, 30, 150, 400, 550, 1000, 2000, 11000, INT_MAX, INT_MIN}) {
    EXPECT_FALSE(TimeBaseIndexAt(ms).has_value()) << ms;
  }
}

}  // namespace
}  // namespace valomer::scope
