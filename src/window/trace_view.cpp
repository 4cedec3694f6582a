// The trace view: RedrawTrace draws the whole picture from the record, the zoom and the
// position; the two scroll bars set the zoom and the position and redraw.

#include <QLine>
#include <QLineEdit>
#include <QScrollBar>
#include <QString>

#include "main_form.h"
#include "plot_area.h"
#include "trace_geometry.h"

namespace valomer::window {

using scope::ColumnLevels;
using scope::AcceptedViewStart;
using scope::ZoomFromBar;
using scope::ReadoutFromBar;
using scope::kGridDivisions;
using scope::kDivisionWidth;
using scope::kGridBottom;
using scope::kTraceColumns;
using scope::kTracePoints;
namespace {

const QColor kGridColour{0, 255, 0};

// Each column is a level one pixel wide and a step up or down to the next column's level, so
// the trace reads as one continuous staircase.
std::array<QLine, 2 * kTraceColumns> TraceSegments(const std::array<int, kTracePoints>& levels) {
  std::array<QLine, 2 * kTraceColumns> segments;
  for (int i = 1; i <= kTraceColumns; ++i) {
    const int a = levels[static_cast<std::size_t>(i - 1)];
    const int b = levels[static_cast<std::size_t>(i)];
    const auto at = static_cast<std::size_t>(2 * (i - 1));
    segments[at] = QLine(i, a, i + 1, a);
    segments[at + 1] = QLine(i + 1, a, i + 1, b);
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

  const auto segments = TraceSegments(ColumnLevels(Samples, Zoom, ViewStart));
  {
    PlotArea::Pass pass(*Picture1);
    for (int k = 1; k <= kGridDivisions; ++k) {
      const int x = kDivisionWidth * k;
      pass.DrawLine(x, 0, x, kGridBottom, kGridColour);
    }
    pass.DrawLines(segments);
  }
  // A new record or view under a pointer that stays: the read-out follows what is drawn now.
  if (pointer_) PointerOverPlot(pointer_);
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
  Text1->setText(QString::number(ReadoutFromBar(value)));
  RedrawTrace();
}

// Dragging the zoom bar's thumb redraws nothing: the Change at the end of the drag does.
void MainForm::HScroll2_Scroll() {}

}  // namespace valomer::window
