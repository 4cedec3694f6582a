#pragma once
// A log on the plot, as a chart recorder shows it: the columns the plot shows end at the view's
// end (the newest sample at the right while the view follows the log), each column `perColumn`
// samples wide, drawn as the stroke from its lowest to its highest value, joined to the column before
// it. The position bar sets the end, from the first full plot to the log's end; the zoom bar
// picks `perColumn` from 1, 2, 5, 10, 20, 50 … up to the whole log in one plot. Everything here
// reads the summary (log_summary.h), so its cost does not grow with the log.

#include <array>
#include <cstdint>
#include <vector>

#include "log_summary.h"
#include "trace_geometry.h"

namespace valomer::scope {

// The columns a log is drawn in: those the plot's inner area shows. (A record's 550 columns run
// past its right edge, x = 533 to 550 hidden, as they always have; a log's newest sample must be
// seen.) Column i is drawn at x = i + 1.
inline constexpr int kLogColumns = 532;

struct LogView {
  std::int64_t end = 0;        // one past the newest sample the plot shows
  std::int64_t perColumn = 1;  // samples per column, 1 or more

  std::int64_t Span() const { return perColumn * kLogColumns; }
  // The samples [first, last) column `column` (0 to kLogColumns - 1, left to right) covers, before they are
  // held to the log: the last column ends at `end`.
  std::int64_t ColumnFirst(int column) const { return end - (kLogColumns - column) * perColumn; }
  std::int64_t ColumnLast(int column) const { return ColumnFirst(column) + perColumn; }
  friend bool operator==(const LogView&, const LogView&) = default;
};

// Each column's lowest and highest value; empty for a column before the log's first sample.
std::array<ValueRange, kLogColumns> LogColumnRanges(const LogSummary& summary, const LogView& view);

// The rows column i's stroke spans (top <= bottom, rows as LevelOf gives them),
// stretched to reach the stroke before it so that the trace is one line; `drawn` false for an
// empty column.
struct ColumnStroke {
  int top = 0;
  int bottom = 0;
  bool drawn = false;
  friend bool operator==(const ColumnStroke&, const ColumnStroke&) = default;
};
std::array<ColumnStroke, kLogColumns> LogStrokes(const std::array<ValueRange, kLogColumns>& ranges);

// The zoom bar's choices for a log of `samples`: 1, 2, 5, 10, 20, 50 … samples a column, the
// last the fewest that puts the whole log in one plot (at least 1).
std::vector<std::int64_t> LogZoomSteps(std::int64_t samples);

// The position bar's ends: the view's end runs from the first plot the log fills (or the log's
// end, when it fills none) to the log's end.
struct LogEnds {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
LogEnds LogViewEnds(std::int64_t samples, std::int64_t perColumn);

}  // namespace valomer::scope
