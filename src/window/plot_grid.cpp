/*
 * Draws green vertical lines at each grid division on the layout picture, then, when the ratio is
 * not 1, again on the screen picture in device pixels.
 */
#include "plot_grid.h"

#include <QColor>

#include "trace_geometry.h"

namespace valomer::window {

void DrawPlotGrid(PlotArea::Pass& pass, double ratio) {
  const QColor green{0, 255, 0};
  for (int k = 1; k <= scope::kGridDivisions; ++k) {
    const int x = scope::kDivisionWidth * k;
    pass.DrawLine(x, 0, x, scope::kGridBottom, green);
  }
  if (ratio == 1.0) return;  // the layout picture is the screen's
  // One device row above where row kGridBottom + 1 maps, so the line covers the whole bottom
  // layout row.
  const int bottom = scope::DeviceRow(scope::kGridBottom + 1, ratio) - 1;
  for (int k = 1; k <= scope::kGridDivisions; ++k) {
    const int x = scope::DeviceColumn(scope::kDivisionWidth * k, ratio);
    pass.DrawScreenLine(x, 0, x, bottom, green);
  }
}

}  // namespace valomer::window
