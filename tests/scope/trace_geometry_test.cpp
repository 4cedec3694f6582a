// Which sample each plot column shows, what the position bar accepts, and that no view the
// operator can reach makes a redraw read outside the sample store.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trace_geometry.h"
#include "zoom.h"

namespace valomer::scope {
namespace {

constexpr std::size_t kStore = 13001;

// Every zoom a view can have: the buttons' whole values and the zoom bar's tenths.
std::vector<ZoomValue> ReachableZooms() {
  std::vector<ZoomValue> zooms;
  for (int whole : {20, 10, 5, 2, 1}) zooms.push_back(ZoomValue::Whole(static_cast<std::int16_t>(whole)));
  for (int bar = 1; bar <= 100; ++bar) zooms.push_back(ZoomFromBar(bar));
  return zooms;
}

struct ColumnCase {
  std::string name;
  ZoomValue zoom;
  int viewStart;
  int firstColumn;
  std::vector<std::int64_t> indices;
};

// Column n reads the nearest index to ViewStart + n * Zoom: exact for whole zooms, halves to
// the even neighbour for real ones; past the store's end it reads no sample.
TEST(TraceGeometry, ColumnIndices) {
  const std::vector<ColumnCase> cases{
      {"zoom 0.5, columns 1..10", ZoomFromBar(5), 0, 1, {0, 1, 2, 2, 2, 3, 4, 4, 4, 5}},
      {"zoom 0.1, columns 1..5", ZoomFromBar(1), 0, 1, {0, 0, 0, 0, 0}},
      {"zoom 0.1, columns 6..15", ZoomFromBar(1), 0, 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
      {"zoom 0.1, column 25 halves to even", ZoomFromBar(1), 0, 25, {2}},
      {"zoom 20, first column", ZoomValue::Whole(20), 0, 1, {20}},
      {"zoom 20, last column and the end of its step", ZoomValue::Whole(20), 0, 550, {11000, 11020}},
      {"zoom 1 from 10000", ZoomValue::Whole(1), 10000, 1, {10001, 10002}},
      {"zoom 9.9 from 3", ZoomFromBar(99), 3, 1, {13, 23, 33}},
      {"zoom 10 from 7490 ends on the last entry", ZoomFromBar(100), 7490, 551, {13000}},
      {"zoom 10 from 7491 asks for 13001", ZoomFromBar(100), 7491, 551, {kBeyondStore}},
      {"zoom 5.5 from 10000, 12997.5 halves to 12998", ZoomFromBar(55), 10000, 545, {12998}},
      {"zoom 5.5 from 10000, next column 13003", ZoomFromBar(55), 10000, 546, {kBeyondStore}},
      {"zoom 9.9 from 10000, last column 15455", ZoomFromBar(99), 10000, 551, {kBeyondStore}},
  };
  for (const ColumnCase& c : cases) {
    for (std::size_t k = 0; k < c.indices.size(); ++k) {
      EXPECT_EQ(ColumnReadIndex(c.zoom, static_cast<std::int16_t>(c.viewStart),
                                c.firstColumn + static_cast<int>(k), kStore),
                c.indices[k])
          << c.name << ", column " << c.firstColumn + static_cast<int>(k);
    }
  }
}

// Columns past the store show the level of value 0 (row 256); the ones before still show
// the record. The store is exactly as long as the form's, on the heap, so that a sanitizer
// build would also catch a read past its end.
TEST(TraceGeometry, LevelsPastTheStoreShowZero) {
  const std::vector<std::int16_t> store(kStore, 200);
  const auto levels = ColumnLevels(store, ZoomFromBar(99), 10000);
  // 10000 + 303 * 9.9 = 12999.7 reads index 13000; column 304 asks for 13009.6.
  EXPECT_EQ(levels[302], 56);
  EXPECT_EQ(levels[303], 256);
  EXPECT_EQ(levels[kTracePoints - 1], 256);
  EXPECT_EQ(levels[0], 56);
}

// The position bar's value is the view's origin unless the ten divisions from it would run
// past sample 11000 (strictly); the comparison is exact for whole zooms.
TEST(TraceGeometry, AcceptedViewStart) {
  struct Case {
    const char* name;
    ZoomValue zoom;
    int position;
    int viewStart;
  };
  const Case cases[]{
      {"zoom 20 at 1000 reaches 11000 exactly", ZoomValue::Whole(20), 1000, 1000},
      {"zoom 20 at 1001", ZoomValue::Whole(20), 1001, 0},
      {"start-up zoom 20 at 3000", ZoomValue::Whole(20), 3000, 0},
      {"zoom 2 at 10000", ZoomValue::Whole(2), 10000, 10000},
      {"zoom 1 at 10000", ZoomValue::Whole(1), 10000, 10000},
      {"zoom 10.0 from the bar at 6000", ZoomFromBar(100), 6000, 6000},
      {"zoom 10.0 from the bar at 6001", ZoomFromBar(100), 6001, 0},
      {"zoom 9.9 at 6050", ZoomFromBar(99), 6050, 6050},
      {"zoom 9.9 at 6051", ZoomFromBar(99), 6051, 0},
      {"zoom 0.1 at 10000", ZoomFromBar(1), 10000, 10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptedViewStart(static_cast<std::int16_t>(c.position), c.zoom), c.viewStart) << c.name;
  }
}

// Every zoom the view can have, with every position 0..10000 the bars can give it. A whole
// zoom comes from a button and meets positions through the position bar's check; a real
// zoom comes from the zoom bar, which checks nothing, so it meets any position accepted
// earlier: every bar value (the position bar's own path gives a subset, the value or 0).
// No column of any such redraw reads outside 0..13000, and a column reads no sample only
// where its index really lies past the store.
TEST(TraceGeometry, NoReachableViewReadsOutsideTheStore) {
  for (const ZoomValue& zoom : ReachableZooms()) {
    for (int position = 0; position <= 10000; ++position) {
      const auto bar = static_cast<std::int16_t>(position);
      const std::int16_t viewStart = zoom.IsWhole() ? AcceptedViewStart(bar, zoom) : bar;
      for (int column = 1; column <= kTracePoints; ++column) {
        const std::int64_t index = ColumnReadIndex(zoom, viewStart, column, kStore);
        const bool inStore = index >= 0 && index <= 13000;
        if (!inStore && (index != kBeyondStore || zoom.NearestIndex(viewStart, column) <= 13000)) {
          FAIL() << "zoom " << zoom.AsDouble() << ", view " << viewStart << ", column " << column
                 << " reads " << index;
        }
      }
    }
  }
}

// What the pointer reads at a pixel is what the trace draws there: for every pixel of the inner
// area over views across the zooms, a sample's level is the very level ColumnLevels gives that
// column, and a column that reads no sample of the record draws an index outside 1..length.
TEST(TraceGeometry, ReadingAtAPixelIsWhatTheTraceDraws) {
  std::vector<std::int16_t> store(kStore);
  for (std::size_t i = 0; i < store.size(); ++i) store[i] = static_cast<std::int16_t>((i * 7) % 256);
  constexpr std::size_t kLength = 1100;
  for (const ZoomValue& zoom : {ZoomValue::Whole(20), ZoomValue::Whole(2), ZoomValue::Whole(1), ZoomFromBar(1),
                                ZoomFromBar(37), ZoomFromBar(100)}) {
    for (const int viewStart : {0, 3, 1000, 7491, 10000}) {
      const auto view = static_cast<std::int16_t>(viewStart);
      const auto levels = ColumnLevels(store, zoom, view);
      for (int x = 0; x <= 532; ++x) {
        const int column = ColumnAtPixel(x);
        const ColumnReading reading = ReadColumn(store, zoom, view, column, kLength);
        const std::int64_t index = ColumnReadIndex(zoom, view, column, kStore);
        const std::string where = "zoom " + std::to_string(zoom.AsDouble()) + ", view " +
                                  std::to_string(viewStart) + ", x " + std::to_string(x);
        switch (reading.place) {
          case ColumnReading::Place::Sample:
            EXPECT_EQ(reading.index, index) << where;
            EXPECT_EQ(LevelOf(reading.value), levels[static_cast<std::size_t>(column - 1)]) << where;
            EXPECT_DOUBLE_EQ(reading.timeMs, 0.2 * static_cast<double>(index - 1)) << where;
            break;
          case ColumnReading::Place::BeforeRecord:
            EXPECT_EQ(index, 0) << where;
            break;
          case ColumnReading::Place::PastRecord:
            EXPECT_TRUE(index == kBeyondStore || index > static_cast<std::int64_t>(kLength)) << where;
            break;
        }
      }
    }
  }
}

// Pixels to columns, and the sample times and places the read-out shows at chosen points.
TEST(TraceGeometry, ReadingCases) {
  EXPECT_EQ(ColumnAtPixel(0), 1);
  EXPECT_EQ(ColumnAtPixel(1), 1);
  EXPECT_EQ(ColumnAtPixel(50), 50);
  EXPECT_EQ(ColumnAtPixel(532), 532);
  EXPECT_EQ(ColumnAtPixel(600), kTracePoints);

  std::vector<std::int16_t> store(kStore, 9);
  store[1] = 11;
  store[1000] = 77;
  using Place = ColumnReading::Place;
  struct Case {
    const char* name;
    ZoomValue zoom;
    int viewStart;
    int column;
    std::size_t length;
    Place place;
    std::int64_t index;
    std::int16_t value;
    double timeMs;
  };
  const Case cases[]{
      {"200 ms/div, the fifth division's line", ZoomValue::Whole(20), 0, 50, 11000, Place::Sample, 1000, 77, 199.8},
      {"10 ms/div, the record's first sample", ZoomValue::Whole(1), 0, 1, 550, Place::Sample, 1, 11, 0.0},
      {"10 ms/div, its last sample", ZoomValue::Whole(1), 0, 550, 550, Place::Sample, 550, 9, 109.8},
      {"10 ms/div, one past it (an older record's)", ZoomValue::Whole(1), 0, 551, 550, Place::PastRecord, 0, 0, 0},
      {"zoom 0.1 from 0: index 0, never written", ZoomFromBar(1), 0, 3, 550, Place::BeforeRecord, 0, 0, 0},
      {"past the store", ZoomFromBar(100), 7491, 551, 11000, Place::PastRecord, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ColumnReading r = ReadColumn(store, c.zoom, static_cast<std::int16_t>(c.viewStart), c.column, c.length);
    EXPECT_EQ(r.place, c.place) << c.name;
    if (c.place != Place::Sample) continue;
    EXPECT_EQ(r.index, c.index) << c.name;
    EXPECT_EQ(r.value, c.value) << c.name;
    EXPECT_NEAR(r.timeMs, c.timeMs, 1e-9) << c.name;
  }
}

// The samples a view spans: from the first column's index to the last visible column's,
// within the record.
TEST(TraceGeometry, ColumnsSpan) {
  struct Case {
    const char* name;
    ZoomValue zoom;
    int viewStart;
    std::size_t length;
    std::int64_t first;
    std::int64_t last;
  };
  const Case cases[]{
      {"200 ms/div from the start", ZoomValue::Whole(20), 0, 11000, 20, 10640},
      {"10 ms/div: the record ends inside the view", ZoomValue::Whole(1), 0, 550, 1, 532},
      {"10 ms/div, a short record", ZoomValue::Whole(1), 0, 100, 1, 100},
      {"zoom 0.1 from 0 leaves index 0 out", ZoomFromBar(1), 0, 550, 1, 53},
      {"a view wholly past the record", ZoomValue::Whole(1), 10000, 550, 10001, 550},
      {"the last column past the store", ZoomFromBar(100), 8000, 11000, 8010, 11000},
      {"the first column past the store", ZoomFromBar(100), 13000, 11000, 1, 0},
  };
  for (const Case& c : cases) {
    const SampleSpan span = ColumnsSpan(c.zoom, static_cast<std::int16_t>(c.viewStart), 532, kStore, c.length);
    if (c.last < c.first) {
      EXPECT_TRUE(span.Empty()) << c.name;
      EXPECT_EQ(span.Size(), 0u) << c.name;
      continue;
    }
    EXPECT_EQ(span.first, c.first) << c.name;
    EXPECT_EQ(span.last, c.last) << c.name;
  }
}


// The trace at a screen's resolution. At ratio 1 it is the layout picture's trace; at ratio 2
// every layout column's sample stays on the device column where that column begins, and the
// device column between two such shows the sample halfway from one to the next.
TEST(TraceGeometry, DeviceTraceAtRatioOneIsTheLayoutTrace) {
  std::vector<std::int16_t> store(kStore);
  for (std::size_t i = 0; i < kStore; ++i) store[i] = static_cast<std::int16_t>(i * 37 % 256);
  for (const ZoomValue& zoom : ReachableZooms()) {
    for (const int viewStart : {0, 3, 5000, 10000}) {
      const auto start = static_cast<std::int16_t>(viewStart);
      const auto layout = ColumnLevels(store, zoom, start);
      const DeviceTrace device = DeviceColumnLevels(store, zoom, start, 1.0);
      ASSERT_EQ(device.firstColumn, 1);
      ASSERT_EQ(device.rows, std::vector<int>(layout.begin(), layout.end()))
          << "zoom " << zoom.AsDouble() << " from " << viewStart;
    }
  }
}

TEST(TraceGeometry, DeviceTraceAtRatioTwoKeepsEveryColumnAndFillsBetween) {
  std::vector<std::int16_t> store(kStore);
  for (std::size_t i = 0; i < kStore; ++i) store[i] = static_cast<std::int16_t>(i * 37 % 256);
  for (const ZoomValue& zoom : ReachableZooms()) {
    for (const int viewStart : {0, 3, 5000, 7491, 10000}) {
      const auto start = static_cast<std::int16_t>(viewStart);
      const auto layout = ColumnLevels(store, zoom, start);
      const DeviceTrace device = DeviceColumnLevels(store, zoom, start, 2.0);
      ASSERT_EQ(device.firstColumn, 2);
      ASSERT_EQ(device.rows.size(), std::size_t{2 * 551 - 1});  // device columns 2..1102
      for (int column = 1; column <= 551; ++column) {
        const std::string where = "zoom " + std::to_string(zoom.AsDouble()) + " from " +
                                  std::to_string(viewStart) + ", column " + std::to_string(column);
        EXPECT_EQ(device.rows[static_cast<std::size_t>(2 * column - 2)],
                  2 * layout[static_cast<std::size_t>(column - 1)])
            << where;
        if (column == 551) break;
        const std::int64_t own = ColumnReadIndex(zoom, start, column, kStore);
        const std::int64_t next = ColumnReadIndex(zoom, start, column + 1, kStore);
        const std::int64_t between = DeviceColumnReadIndex(zoom, start, 2 * column + 1, 2.0, kStore);
        if (own == kBeyondStore) {
          EXPECT_EQ(between, kBeyondStore) << where;
        } else if (next == kBeyondStore) {
          EXPECT_EQ(between, own) << where << ": the last sample in the store holds";
        } else {
          EXPECT_EQ(between, own + (next - own) / 2) << where;
        }
      }
    }
  }
}

struct DeviceCase {
  std::string name;
  ZoomValue zoom;
  int viewStart;
  double ratio;
  int firstDeviceColumn;
  std::vector<std::int64_t> indices;
};

TEST(TraceGeometry, DeviceColumnIndices) {
  const std::vector<DeviceCase> cases{
      {"zoom 20 at 200 %: twice the detail", ZoomValue::Whole(20), 0, 2.0, 2, {20, 30, 40, 50, 60}},
      {"zoom 1 at 200 %: each sample two columns, in place", ZoomValue::Whole(1), 0, 2.0, 2, {1, 1, 2, 2, 3}},
      {"zoom 5 at 200 %: 7.5 is still sample 7", ZoomValue::Whole(5), 0, 2.0, 2, {5, 7, 10, 12}},
      {"zoom 0.5 at 200 %: nothing between equal neighbours", ZoomFromBar(5), 0, 2.0, 2, {0, 0, 1, 1, 2, 2, 2, 2}},
      {"zoom 20 at 150 %: a third, then whole, then two thirds on", ZoomValue::Whole(20), 0, 1.5, 2, {26, 40, 53, 66}},
      {"zoom 20 at 125 %", ZoomValue::Whole(20), 0, 1.25, 2, {32, 48, 64, 80}},
      {"zoom 10 from 7490 at 200 % ends on the last entry", ZoomFromBar(100), 7490, 2.0, 1101, {12995, 13000}},
      {"zoom 10 from 7491 at 200 %: the last in the store held", ZoomFromBar(100), 7491, 2.0, 1101,
       {12991, kBeyondStore}},
      {"zoom 10 from 7491 at 200 %, the column before", ZoomFromBar(100), 7491, 2.0, 1099, {12986, 12991}},
  };
  for (const DeviceCase& c : cases) {
    for (std::size_t k = 0; k < c.indices.size(); ++k) {
      const int column = c.firstDeviceColumn + static_cast<int>(k);
      EXPECT_EQ(DeviceColumnReadIndex(c.zoom, static_cast<std::int16_t>(c.viewStart), column, c.ratio, kStore),
                c.indices[k])
          << c.name << ", device column " << column;
    }
  }
}

// At any ratio the device columns run forward through the record, never back, and never read
// outside the store, over every view the operator can reach and every ratio a desktop offers.
TEST(TraceGeometry, DeviceColumnsRunForwardInsideTheStore) {
  for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
    for (const ZoomValue& zoom : ReachableZooms()) {
      for (const int viewStart : {0, 999, 7490, 7491, 10000}) {
        const auto start = static_cast<std::int16_t>(viewStart);
        std::int64_t before = -1;
        const int last = DeviceColumn(551, ratio);
        for (int c = DeviceColumn(1, ratio); c <= last; ++c) {
          const std::int64_t index = DeviceColumnReadIndex(zoom, start, c, ratio, kStore);
          if (index == kBeyondStore) break;  // and so every column after it
          ASSERT_GE(index, 0);
          ASSERT_LT(index, static_cast<std::int64_t>(kStore));
          ASSERT_GE(index, before) << "ratio " << ratio << ", zoom " << zoom.AsDouble() << " from " << viewStart
                                   << ", device column " << c;
          before = index;
        }
      }
    }
  }
}

TEST(TraceGeometry, DevicePlaces) {
  struct Place {
    int layout;
    double ratio;
    int row;
    int column;
  };
  for (const Place& p : std::vector<Place>{{256, 1.0, 256, 256},
                                           {256, 2.0, 512, 512},
                                           {256, 1.25, 320, 320},
                                           {1, 1.5, 1, 2},
                                           {261, 1.5, 391, 392},
                                           {551, 1.75, 964, 965}}) {
    EXPECT_EQ(DeviceRow(p.layout, p.ratio), p.row) << p.layout << " at " << p.ratio;
    EXPECT_EQ(DeviceColumn(p.layout, p.ratio), p.column) << p.layout << " at " << p.ratio;
  }
}

}  // namespace
}  // namespace valomer::scope
