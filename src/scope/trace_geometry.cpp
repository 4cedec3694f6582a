/*
 * Maps plot columns to store indices and sample values to rows, at layout resolution and at a
 * device ratio, and turns the scroll bars' values into a zoom and a view origin. Every index comes
 * from ColumnReadIndex, which gives kBeyondStore outside the store. Callers then draw value 0
 * there, on row 256. The device functions build on the layout ones, with the same hair-tolerant
 * rounding. ReadColumn and ColumnsSpan also clip indices to the record's 1..recordLength.
 */
#include "trace_geometry.h"

#include <algorithm>
#include <cmath>

#include "capture_schedule.h"

namespace valomer::scope {

std::int64_t ColumnReadIndex(ZoomValue zoom, std::int16_t viewStart, int column, std::size_t storeSize) {
  const std::int64_t index = zoom.NearestIndex(viewStart, column);
  // The signed index is tested against 0 before the unsigned compare, so a negative index cannot
  // wrap to a huge size_t and pass as inside the store.
  if (index < 0 || static_cast<std::uint64_t>(index) >= storeSize) return kBeyondStore;
  return index;
}

// The stored values are converter readings 0..255, so 256 - v never leaves the 16-bit range
// the sums are defined in; int keeps the arithmetic free of narrowing.
int LevelOf(std::int16_t sample) { return kZeroLevelRow - sample; }

std::array<int, kTracePoints> ColumnLevels(std::span<const std::int16_t> store, ZoomValue zoom,
                                           std::int16_t viewStart) {
  std::array<int, kTracePoints> levels{};
  for (int column = 1; column <= kTracePoints; ++column) {
    const std::int64_t index = ColumnReadIndex(zoom, viewStart, column, store.size());
    const std::int16_t sample = index == kBeyondStore ? 0 : store[static_cast<std::size_t>(index)];
    levels[static_cast<std::size_t>(column - 1)] = LevelOf(sample);
  }
  return levels;
}

namespace {

// Device places are whole pixels; a product meant to be whole (256 x 1.25) must not fall a
// hair short of it and a pixel too low.
constexpr double kHair = 1e-9;

int FloorOf(double x) { return static_cast<int>(std::floor(x + kHair)); }

}  // namespace

// Rows round down and columns round up: at ratio 1.5, layout column 1 begins on device column 2,
// as ceil(1.5) = 2.
int DeviceRow(int row, double ratio) { return FloorOf(row * ratio); }

int DeviceColumn(int column, double ratio) { return static_cast<int>(std::ceil(column * ratio - kHair)); }

std::int64_t DeviceColumnReadIndex(ZoomValue zoom, std::int16_t viewStart, int deviceColumn, double ratio,
                                   std::size_t storeSize) {
  // At ratio 2 and zoom 20, device column 3 lies at layout 1.5, so within is 0.5 and it reads own
  // + floor(0.5 x 20) = own + 10.
  const double at = deviceColumn / ratio;  // the layout place where the device column begins
  const int column = FloorOf(at);
  const double within = std::max(0.0, at - column);
  const std::int64_t own = ColumnReadIndex(zoom, viewStart, column, storeSize);
  // A device column that begins exactly on a layout column keeps that column's sample, so ratio 1
  // reproduces ColumnLevels.
  if (within < kHair || own == kBeyondStore) return own;
  const std::int64_t next = ColumnReadIndex(zoom, viewStart, column + 1, storeSize);
  if (next == kBeyondStore) return own;
  return own + static_cast<std::int64_t>(std::floor(within * static_cast<double>(next - own) + kHair));
}

DeviceTrace DeviceColumnLevels(std::span<const std::int16_t> store, ZoomValue zoom, std::int16_t viewStart,
                               double ratio) {
  DeviceTrace trace;
  // At ratio 2 this runs from device column 2 to 1102, which makes 1101 rows.
  trace.firstColumn = DeviceColumn(1, ratio);
  const int last = DeviceColumn(kTracePoints, ratio);
  trace.rows.reserve(static_cast<std::size_t>(last - trace.firstColumn + 1));
  for (int c = trace.firstColumn; c <= last; ++c) {
    const std::int64_t index = DeviceColumnReadIndex(zoom, viewStart, c, ratio, store.size());
    const std::int16_t sample = index == kBeyondStore ? 0 : store[static_cast<std::size_t>(index)];
    trace.rows.push_back(DeviceRow(LevelOf(sample), ratio));
  }
  return trace;
}

int ColumnAtPixel(int x) { return std::clamp(x, 1, kTracePoints); }

ColumnReading ReadColumn(std::span<const std::int16_t> store, ZoomValue zoom, std::int16_t viewStart,
                         int column, std::size_t recordLength) {
  ColumnReading reading;
  const std::int64_t index = ColumnReadIndex(zoom, viewStart, column, store.size());
  // Index 0 is never a sample, because the record occupies 1..recordLength.
  if (index == 0) {
    reading.place = ColumnReading::Place::BeforeRecord;
  } else if (index == kBeyondStore || static_cast<std::uint64_t>(index) > recordLength) {
    reading.place = ColumnReading::Place::PastRecord;
  } else {
    reading.place = ColumnReading::Place::Sample;
    reading.index = index;
    reading.value = store[static_cast<std::size_t>(index)];
    // Sample 1 lies at 0 ms, and index 5 lies four spacings later.
    reading.timeMs = static_cast<double>(index - 1) * kSampleSpacingMs;
  }
  return reading;
}

SampleSpan ColumnsSpan(ZoomValue zoom, std::int16_t viewStart, int lastColumn, std::size_t storeSize,
                       std::size_t recordLength) {
  const auto length = static_cast<std::int64_t>(recordLength);
  const std::int64_t first = ColumnReadIndex(zoom, viewStart, 1, storeSize);
  // A first column outside the store returns the default span {1, 0}, which is Empty.
  if (first == kBeyondStore) return {};
  // A last column past the store lies past every record the store can hold.
  const std::int64_t last = ColumnReadIndex(zoom, viewStart, lastColumn, storeSize);
  // The first index is raised past the unwritten index 0, and a last index below 1 leaves last <
  // first, so the span is empty.
  return SampleSpan{std::max<std::int64_t>(first, 1), last == kBeyondStore ? length : std::min(last, length)};
}

std::int16_t AcceptedViewStart(std::int16_t position, ZoomValue zoom) {
  return zoom.SpanExceeds(position, kCheckedColumns, kLongestRecord) ? std::int16_t{0} : position;
}

// A bar value of 25 gives zoom 2.5 and a read-out of 50.
ZoomValue ZoomFromBar(int value) { return ZoomValue::Real(value / 10.0); }

std::int16_t ReadoutFromBar(int value) { return static_cast<std::int16_t>(value * 2); }

}  // namespace valomer::scope
