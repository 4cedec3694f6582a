// The trace view: RedrawTrace draws the whole picture from the record, the zoom and the
// position; the two scroll bars set the zoom and the position and redraw.

#include <QLine>
#include <QLineEdit>
#include <QScrollBar>
#include <QString>
#include <span>
#include <vector>

#include "main_form.h"
#include "plot_area.h"
#include "plot_grid.h"
#include "shown_numbers.h"
#include "trace_geometry.h"

namespace valomer::window {

using scope::ColumnLevels;
using scope::DeviceColumnLevels;
using scope::DeviceTrace;
using scope::AcceptedViewStart;
using scope::ZoomFromBar;
using scope::ReadoutFromBar;
namespace {

// Each column is a level one pixel wide and a step up or down to the next column's level, so
// the trace reads as one continuous staircase: `rows` are the levels of the columns from
// `firstColumn` on, the last one only the end of the last step. Layout pixels or device pixels
// alike.
std::vector<QLine> TraceSegments(int firstColumn, std::span<const int> rows) {
  std::vector<QLine> segments;
  segments.reserve(2 * rows.size());
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const int x = firstColumn + static_cast<int>(k);
    const int a = rows[k];
    const int b = rows[k + 1];
    segments.emplace_back(x, a, x + 1, a);
    segments.emplace_back(x + 1, a, x + 1, b);
  }
  return segments;
}

}  // namespace

static_assert(MainForm::kStoreSize == 13001);

void MainForm::RedrawTrace() {
  ++redrawCount_;
  if (log_) {
    RedrawLog();
    return;
  }
  Picture1->Cls();
  for (QWidget* line : Line1) line->show();
  DrawGridAndTrace();
  // A new record or view under a pointer that stays: the read-out follows what is drawn now.
  if (pointer_) PointerOverPlot(pointer_);
}

void MainForm::DrawGridAndTrace() {
  const auto levels = ColumnLevels(Samples, Zoom, ViewStart);
  const auto segments = TraceSegments(1, levels);
  const double ratio = Picture1->Ratio();
  PlotArea::Pass pass(*Picture1);
  DrawPlotGrid(pass, ratio);
  pass.DrawLines(segments);
  if (ratio == 1.0) return;  // the layout picture is the screen's
  const DeviceTrace trace = DeviceColumnLevels(Samples, Zoom, ViewStart, ratio);
  pass.DrawScreenLines(TraceSegments(trace.firstColumn, trace.rows));
}

void MainForm::DrawAgainAtTheScreensRatio() {
  // Blank until the first redraw, which shows the reference lines.
  if (!Line1[0]->isVisible()) {
    Picture1->Cls();
  } else if (log_) {
    RedrawLog();
  } else {
    Picture1->Cls();
    DrawGridAndTrace();
  }
}

void MainForm::HScroll1_Change() {
  if (log_) {
    LogBarsChanged();
    return;
  }
  // The bar keeps the operator's value even when the view falls back to the record's start.
  ViewStart = static_cast<std::int16_t>(HScroll1->value());
  ViewStart = AcceptedViewStart(ViewStart, Zoom);
  RedrawTrace();
}

void MainForm::HScroll2_Change() {
  if (log_) {
    LogBarsChanged();
    return;
  }
  const int value = HScroll2->value();
  Zoom = ZoomFromBar(value);
  Text1->setText(Whole(ReadoutFromBar(value)));
  RedrawTrace();
}

// Dragging the zoom bar's thumb redraws nothing: the Change at the end of the drag does.
void MainForm::HScroll2_Scroll() {}

}  // namespace valomer::window
