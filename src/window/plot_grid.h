#pragma once
// The plot's ten vertical grid lines, the same under a record and a log: on the layout picture,
// and one device pixel thin over the plot's whole height at the screen's resolution.

#include "plot_area.h"

namespace valomer::window {

void DrawPlotGrid(PlotArea::Pass& pass, double ratio);

}  // namespace valomer::window
