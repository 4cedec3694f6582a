// The log's summary against the plain answer: every run of samples read from the pyramid gives
// the lowest and highest value a scan of the samples gives (of the whole blocks it touches, once
// the summary has thinned), for runs at every alignment and length; and the plot's columns,
// strokes, zoom steps and position ends of a log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "log_summary.h"
#include "log_trace.h"

namespace valomer::scope {
namespace {

// A signal with slow swings, steps and single spikes, so that a wrong block shows.
std::vector<int> Signal(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> values(count);
  int level = 128;
  for (std::size_t i = 0; i < count; ++i) {
    level = std::clamp(level + static_cast<int>(random() % 7) - 3, 0, 255);
    values[i] = random() % 97 == 0 ? static_cast<int>(random() % 256) : level;
  }
  return values;
}

// The model: a scan of samples [first, last) widened to whole blocks of `block` samples.
ValueRange Scan(const std::vector<int>& values, std::int64_t first, std::int64_t last, std::int64_t block) {
  ValueRange range;
  first = std::max<std::int64_t>(first, 0);
  last = std::min<std::int64_t>(last, static_cast<std::int64_t>(values.size()));
  if (first >= last) return range;
  first = first / block * block;
  last = std::min<std::int64_t>((last + block - 1) / block * block, static_cast<std::int64_t>(values.size()));
  for (std::int64_t i = first; i < last; ++i) {
    const auto v = static_cast<std::uint8_t>(values[static_cast<std::size_t>(i)]);
    range.Include({v, v});
  }
  return range;
}

LogSummary Summed(const std::vector<int>& values, std::size_t limit) {
  LogSummary summary(limit);
  for (const int v : values) summary.Add(v);
  return summary;
}

// Every run of a small log, whole and thinned (a limit of 8 entries thins it four times); the
// lengths of the log chosen around powers of two, where a level's last entry is partial.
TEST(LogSummary, EveryRunMatchesAScan) {
  struct Case {
    std::size_t count;
    std::size_t limit;
    std::int64_t block;  // what the summary's finest block should have become
  };
  for (const Case c : {Case{1, kSummaryFinestLimit, 1}, Case{2, kSummaryFinestLimit, 1},
                       Case{63, kSummaryFinestLimit, 1}, Case{64, kSummaryFinestLimit, 1},
                       Case{65, kSummaryFinestLimit, 1}, Case{100, 8, 16}, Case{129, 8, 32}, Case{9, 8, 2}}) {
    const std::vector<int> values = Signal(c.count, static_cast<unsigned>(c.count));
    const LogSummary summary = Summed(values, c.limit);
    ASSERT_EQ(summary.Size(), static_cast<std::int64_t>(c.count));
    ASSERT_EQ(summary.BlockSamples(), c.block) << c.count << " samples, limit " << c.limit;
    const auto n = static_cast<std::int64_t>(c.count);
    for (std::int64_t first = -2; first <= n + 1; ++first) {
      for (std::int64_t last = first; last <= n + 2; ++last) {
        ASSERT_EQ(summary.Range(first, last), Scan(values, first, last, c.block))
            << c.count << " samples, limit " << c.limit << ", run [" << first << ", " << last << ")";
      }
    }
  }
}

// A long log, read in the windows the plot asks for: every zoom step, the view at the log's
// end, at its start and in between, checked column by column against the scan. The summary
// is read while it grows, as the window reads it during a log.
TEST(LogSummary, PlotColumnsMatchAScanAtEveryZoom) {
  const std::vector<int> values = Signal(200'000, 7);
  LogSummary summary;
  std::size_t added = 0;
  for (const std::size_t upTo : {std::size_t{1}, std::size_t{531}, std::size_t{533}, std::size_t{20'000},
                                 values.size()}) {
    for (; added < upTo; ++added) summary.Add(values[added]);
    const auto n = static_cast<std::int64_t>(added);
    const std::vector<int> seen(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(added));
    for (const std::int64_t perColumn : LogZoomSteps(n)) {
      const LogEnds ends = LogViewEnds(n, perColumn);
      for (const std::int64_t end : {ends.first, (ends.first + ends.last) / 2 + 3, ends.last}) {
        const LogView view{end, perColumn};
        const auto ranges = LogColumnRanges(summary, view);
        for (int column = 0; column < kLogColumns; ++column) {
          ASSERT_EQ(ranges[static_cast<std::size_t>(column)],
                    Scan(seen, view.ColumnFirst(column), view.ColumnLast(column), 1))
              << n << " samples, " << perColumn << " a column, end " << end << ", column " << column;
        }
      }
    }
  }
}

// The memory stays within its bound however many samples come: a limit of 1024 entries holds
// a log a thousand times longer in under 4 x 1024 entries.
TEST(LogSummary, MemoryStaysBounded) {
  LogSummary summary(1024);
  std::size_t most = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    summary.Add(i % 256);
    most = std::max(most, summary.Bytes());
  }
  EXPECT_LE(most, 4 * 1024 * sizeof(ValueRange));
  EXPECT_EQ(summary.BlockSamples(), 1024);
  EXPECT_EQ(summary.Range(0, summary.Size()), (ValueRange{0, 255}));
}

// The strokes: one sample a column is a staircase joined column to column; a gap (columns before
// the log) is no stroke and joins nothing; a wide column keeps its own span.
TEST(LogTrace, StrokesJoinTheColumnBefore) {
  std::array<ValueRange, kLogColumns> ranges{};
  ranges[529] = {10, 10};
  ranges[530] = {200, 200};
  ranges[531] = {50, 120};
  const auto strokes = LogStrokes(ranges);
  EXPECT_FALSE(strokes[528].drawn);
  EXPECT_EQ(strokes[529], (ColumnStroke{LevelOf(10), LevelOf(10), true}));       // nothing before it
  EXPECT_EQ(strokes[530], (ColumnStroke{LevelOf(200), LevelOf(10), true}));      // the step up
  EXPECT_EQ(strokes[531], (ColumnStroke{LevelOf(200), LevelOf(50), true}));      // down from 200, not from 10
}

TEST(LogTrace, ZoomStepsAndEnds) {
  struct Case {
    std::int64_t samples;
    std::vector<std::int64_t> steps;
  };
  for (const Case& c : {Case{0, {1}}, Case{532, {1}}, Case{533, {1, 2}}, Case{1064, {1, 2}}, Case{1065, {1, 2, 3}},
                        Case{60'000, {1, 2, 5, 10, 20, 50, 100, 113}},
                        Case{8'640'000, {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 16241}}}) {
    EXPECT_EQ(LogZoomSteps(c.samples), c.steps) << c.samples << " samples";
    // At the last step the whole log is in one plot: every position shows it all.
    const LogEnds ends = LogViewEnds(c.samples, c.steps.back());
    EXPECT_EQ(ends.first, ends.last) << c.samples << " samples";
  }
  EXPECT_EQ(LogViewEnds(60'000, 1).first, 532);
  EXPECT_EQ(LogViewEnds(60'000, 1).last, 60'000);
  EXPECT_EQ(LogViewEnds(300, 1).first, 300);
}

}  // namespace
}  // namespace valomer::scope
