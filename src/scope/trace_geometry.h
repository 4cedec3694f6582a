#pragma once
// The geometry of the trace, free of any toolkit: which sample each plot column shows, the row
// a sample value lies on, and what the two scroll bars turn into. RedrawTrace and the scroll-bar
// handlers use these, and tests run them over every reachable view without drawing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zoom.h"

namespace valomer::scope {

// The trace is 550 columns wide; column i spans x = i to i + 1. Column 551 is never drawn as a
// level, but the last vertical segment climbs to its sample.
inline constexpr int kTraceColumns = 550;
inline constexpr int kTracePoints = kTraceColumns + 1;

// Ten divisions of 50 columns; the grid lines run the full inner height of the plot.
inline constexpr int kGridDivisions = 10;
inline constexpr int kDivisionWidth = 50;
inline constexpr int kGridBottom = 260;

// Sample value 0 lies on this row; larger values lie higher up, one row per count.
inline constexpr int kZeroLevelRow = 256;

// The position check of the position bar covers the ten divisions of the longest record.
inline constexpr int kCheckedColumns = kGridDivisions * kDivisionWidth;
inline constexpr int kLongestRecord = 11000;

// What a column reads when its index lies past the end of the store: no sample at all.
inline constexpr std::int64_t kBeyondStore = -1;

// The store index column `column` (1..551) reads: the nearest integer to viewStart +
// column * zoom, or kBeyondStore when that lies outside 0..storeSize-1. A view whose zoom was
// raised after its position was accepted can ask for indices far past the store; such columns
// show the level of value 0, as an entry that no record wrote would.
std::int64_t ColumnReadIndex(ZoomValue zoom, std::int16_t viewStart, int column, std::size_t storeSize);

// The row on which a sample value is drawn.
int LevelOf(std::int16_t sample);

// The rows of columns 1..551 (element 0 is column 1): the level of each column's sample, and of
// value 0 for a column beyond the store.
std::array<int, kTracePoints> ColumnLevels(std::span<const std::int16_t> store, ZoomValue zoom,
                                           std::int16_t viewStart);

// The trace at the screen's own resolution, `ratio` device pixels a layout pixel (2 at 200 %,
// 1.5 at 150 %). Magnifying the layout picture would draw each level and step two pixels wide;
// drawn here instead, each device column is one pixel and shows a sample of its own, so a finer
// screen shows more of the record: every layout column's sample stays where it is at ratio 1,
// and the device columns within a layout column show the samples from that column's towards
// the next one's, evenly spaced (at ratio 2 and zoom 20, the sample ten on). A whole zoom of 1
// has nothing in between, and each sample simply takes `ratio` columns.

// The device row on which layout row `row` begins: a line one device pixel thin lies there.
int DeviceRow(int row, double ratio);

// The device column on which layout column `column` begins.
int DeviceColumn(int column, double ratio);

// The store index device column `deviceColumn` reads, or kBeyondStore, under the rule above.
// Where the next layout column lies beyond the store the column's own sample is kept.
std::int64_t DeviceColumnReadIndex(ZoomValue zoom, std::int16_t viewStart, int deviceColumn, double ratio,
                                   std::size_t storeSize);

// The device rows of the trace: rows[k] is the level of device column firstColumn + k, from
// the device column where layout column 1 begins to the one where column 551 begins, the last
// being only the end of the last step. At ratio 1 these are ColumnLevels.
struct DeviceTrace {
  int firstColumn = 1;
  std::vector<int> rows;
};
DeviceTrace DeviceColumnLevels(std::span<const std::int16_t> store, ZoomValue zoom, std::int16_t viewStart,
                               double ratio);

// The column drawn at pixel x of the plot's inner area: column i spans x = i to i + 1, so pixel
// x shows column x; the pixel left of column 1 counts as column 1.
int ColumnAtPixel(int x);

// What a column shows of the record, whose samples are store indices 1..recordLength: a sample
// of it, the unwritten index 0 before it (a fine zoom from the store's start), or whatever the
// store holds past its end (an older, longer record's samples, or none past the store).
struct ColumnReading {
  enum class Place { Sample, BeforeRecord, PastRecord };
  Place place = Place::PastRecord;
  std::int64_t index = 0;     // the store index, for a sample
  std::int16_t value = 0;     // its value
  double timeMs = 0.0;        // its time from the record's start: sample 1 at 0.0 ms
};
ColumnReading ReadColumn(std::span<const std::int16_t> store, ZoomValue zoom, std::int16_t viewStart,
                         int column, std::size_t recordLength);

// The store indices first..last of the record's samples that columns 1..lastColumn span:
// every sample from the first column's to the last column's, not only those drawn, within
// 1..recordLength. Empty (last < first) when the columns lie wholly outside the record.
struct SampleSpan {
  std::int64_t first = 1;
  std::int64_t last = 0;
  bool Empty() const { return last < first; }
  std::size_t Size() const { return Empty() ? 0 : static_cast<std::size_t>(last - first + 1); }
};
SampleSpan ColumnsSpan(ZoomValue zoom, std::int16_t viewStart, int lastColumn, std::size_t storeSize,
                       std::size_t recordLength);

// The view origin the position bar's value gives at this zoom: the value itself, or 0 when the
// ten divisions from there would run past the longest record.
std::int16_t AcceptedViewStart(std::int16_t position, ZoomValue zoom);

// The zoom bar: its value in tenths of a sample per column, and the read-out it shows (twice
// the value; the time-base buttons show ten times the zoom instead).
ZoomValue ZoomFromBar(int value);
std::int16_t ReadoutFromBar(int value);

}  // namespace valomer::scope
