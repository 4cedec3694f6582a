#pragma once
// What the plot area must hold after a redraw, built pixel by pixel from the rules of the
// picture rather than by drawing: background, the ten grid lines, and the staircase trace.
// Lines are 1 pixel wide and include both end points.

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <vector>

#include "plot_area.h"

namespace valomer::testing {

inline const QColor kGridGreen{0, 255, 0};

// `rows`: the row of each column 1..551 (rows[0] is column 1).
inline QImage ExpectedPicture(const std::vector<int>& rows, const QColor& trace) {
  using window::PlotArea;
  QImage image(PlotArea::kInnerWidth, PlotArea::kInnerHeight, QImage::Format_RGB32);
  image.fill(PlotArea::kBackground);
  const auto set = [&image](int x, int y, const QColor& colour) {
    if (image.rect().contains(x, y)) image.setPixelColor(x, y, colour);
  };
  for (int x = 50; x <= 500; x += 50) {
    for (int y = 0; y <= 260; ++y) set(x, y, kGridGreen);
  }
  for (int i = 1; i <= 550; ++i) {
    const int a = rows[static_cast<std::size_t>(i - 1)];
    const int b = rows[static_cast<std::size_t>(i)];
    set(i, a, trace);
    set(i + 1, a, trace);
    for (int y = std::min(a, b); y <= std::max(a, b); ++y) set(i + 1, y, trace);
  }
  return image;
}

// The same picture on a screen of `ratio` device pixels a layout pixel (a whole number here):
// the grid one device pixel wide on the device column where its layout column begins, over
// the plot's whole height, and the staircase in device pixels. `rows`: the device row of each
// device column from `firstColumn` on.
inline QImage ExpectedScreenPicture(const std::vector<int>& rows, int firstColumn, const QColor& trace, int ratio) {
  using window::PlotArea;
  QImage image(PlotArea::kInnerWidth * ratio, PlotArea::kInnerHeight * ratio, QImage::Format_RGB32);
  image.fill(PlotArea::kBackground);
  const auto set = [&image](int x, int y, const QColor& colour) {
    if (image.rect().contains(x, y)) image.setPixelColor(x, y, colour);
  };
  for (int x = 50; x <= 500; x += 50) {
    for (int y = 0; y < 261 * ratio; ++y) set(x * ratio, y, kGridGreen);
  }
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const int x = firstColumn + static_cast<int>(k);
    const int a = rows[k];
    const int b = rows[k + 1];
    set(x, a, trace);
    set(x + 1, a, trace);
    for (int y = std::min(a, b); y <= std::max(a, b); ++y) set(x + 1, y, trace);
  }
  return image;
}

// Empty when the two pictures agree; otherwise where and how they first differ.
inline QString FirstDifference(const QImage& actual, const QImage& expected) {
  if (actual.size() != expected.size()) return QStringLiteral("sizes differ");
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QColor got = actual.pixelColor(x, y);
      const QColor want = expected.pixelColor(x, y);
      if (got.rgb() != want.rgb()) {
        return QStringLiteral("(%1,%2) is %3, expected %4").arg(x).arg(y).arg(got.name(), want.name());
      }
    }
  }
  return {};
}

}  // namespace valomer::testing
