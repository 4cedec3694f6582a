#include "trace_geometry.h"

namespace valomer::scope {

std::int64_t ColumnReadIndex(ZoomValue zoom, std::int16_t viewStart, int column, std::size_t storeSize) {
  const std::int64_t index = zoom.NearestIndex(viewStart, column);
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

std::int16_t AcceptedViewStart(std::int16_t position, ZoomValue zoom) {
  return zoom.SpanExceeds(position, kCheckedColumns, kLongestRecord) ? std::int16_t{0} : position;
}

ZoomValue ZoomFromBar(int value) { return ZoomValue::Real(value / 10.0); }

std::int16_t ReadoutFromBar(int value) { return static_cast<std::int16_t>(value * 2); }

}  // namespace valomer::scope
