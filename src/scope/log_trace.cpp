#include "log_trace.h"

#include <algorithm>

namespace valomer::scope {

std::array<ValueRange, kLogColumns> LogColumnRanges(const LogSummary& summary, const LogView& view) {
  std::array<ValueRange, kLogColumns> ranges{};
  for (int column = 0; column < kLogColumns; ++column) {
    ranges[static_cast<std::size_t>(column)] = summary.Range(view.ColumnFirst(column), view.ColumnLast(column));
  }
  return ranges;
}

std::array<ColumnStroke, kLogColumns> LogStrokes(const std::array<ValueRange, kLogColumns>& ranges) {
  std::array<ColumnStroke, kLogColumns> strokes{};
  // The column before's own rows (not stretched); not drawn where it holds no sample. (A plain
  // stroke: GCC 12 takes an optional's value here for uninitialized.)
  ColumnStroke before;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const ValueRange range = ranges[i];
    if (range.Empty()) {
      before = ColumnStroke{};
      continue;
    }
    const ColumnStroke own{LevelOf(range.high), LevelOf(range.low), true};
    ColumnStroke& stroke = strokes[i];
    stroke = own;
    // A step up or down from the column before: the stroke reaches over to its nearest row.
    if (before.drawn) {
      stroke.top = std::min(stroke.top, before.bottom);
      stroke.bottom = std::max(stroke.bottom, before.top);
    }
    before = own;
  }
  return strokes;
}

std::vector<std::int64_t> LogZoomSteps(std::int64_t samples) {
  // The fewest samples a column that shows them all in the plot's columns.
  const std::int64_t whole = std::max<std::int64_t>(1, (samples + kLogColumns - 1) / kLogColumns);
  std::vector<std::int64_t> steps;
  for (std::int64_t decade = 1;; decade *= 10) {
    for (const std::int64_t digit : {1, 2, 5}) {
      const std::int64_t step = digit * decade;
      if (step >= whole) {
        steps.push_back(whole);
        return steps;
      }
      steps.push_back(step);
    }
  }
}

LogEnds LogViewEnds(std::int64_t samples, std::int64_t perColumn) {
  const std::int64_t last = std::max<std::int64_t>(samples, 0);
  return {std::min(last, perColumn * kLogColumns), last};
}

}  // namespace valomer::scope
