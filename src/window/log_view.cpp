// A log on the plot, drawn from its summary (src/scope/log_trace.h): each column the stroke from
// its lowest to its highest value, joined to the column before, the newest sample at the right
// while the view is at the log's end. The bars' handlers come here while a log is shown.

#include "log_view.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "main_form.h"
#include "operator_seam.h"
#include "plot_area.h"
#include "plot_grid.h"
#include "plot_menu.h"
#include "trace_geometry.h"

namespace valomer::window {

namespace {

QString Decimal(double value, int decimals) { return QString::number(value, 'f', decimals).replace(u'.', u','); }

// One decimal below 10 where it says something, none where it would be ",0".
QString Figure(double value) {
  const double tenths = std::round(value * 10.0) / 10.0;
  return Decimal(tenths, tenths >= 10.0 || tenths == std::floor(tenths) ? 0 : 1);
}

}  // namespace

// The read-out box holds four characters: no space before the unit ("1h30m" style), milliseconds bare,
// as a record's ms/div are.
QString ShortDuration(double ms) {
  if (ms < 1000.0) return Figure(ms);
  if (ms < 60'000.0) return Figure(ms / 1000.0) + QStringLiteral("s");
  if (ms < 3'600'000.0) return Figure(ms / 60'000.0) + QStringLiteral("m");
  return Figure(ms / 3'600'000.0) + QStringLiteral("h");
}

QString ClockTime(double ms) {
  const auto whole = static_cast<long long>(std::llround(ms));
  const long long hours = whole / 3'600'000, minutes = whole / 60'000 % 60, seconds = whole / 1000 % 60;
  return QStringLiteral("%1:%2:%3,%4")
      .arg(hours)
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'))
      .arg(whole % 1000, 3, 10, QLatin1Char('0'));
}

void MainForm::ShowLog(std::unique_ptr<LogShown> log) {
  // The record's bars are kept once, by the first log shown over them.
  log->recordBars = log_ ? log_->recordBars
                         : LogShown::Bars{HScroll1->maximum(), HScroll1->value(), HScroll1->pageStep(),
                                          HScroll2->value(), Text1->text()};
  const std::int64_t samples = log->summary.Size();
  log->zoomSteps = scope::LogZoomSteps(samples);
  log->barUnit = std::max<std::int64_t>(1, samples / std::numeric_limits<int>::max() + 1);
  // The whole log in one plot, its newest sample at the right.
  log->view = scope::LogView{samples, log->zoomSteps.back()};
  log_ = std::move(log);
  {
    const QSignalBlocker zoomQuiet(HScroll2);
    HScroll2->setRange(0, static_cast<int>(log_->zoomSteps.size()) - 1);
    HScroll2->setPageStep(1);
    HScroll2->setValue(HScroll2->maximum());
  }
  SetLogPositionBar();
  plotMenu_->ShowingLog(true);
  RedrawTrace();
}

void MainForm::LeaveLog() {
  if (!log_) return;
  const LogShown::Bars bars = log_->recordBars;
  log_.reset();
  {
    const QSignalBlocker zoomQuiet(HScroll2);
    const QSignalBlocker positionQuiet(HScroll1);
    HScroll2->setRange(1, 100);
    HScroll2->setPageStep(1);
    HScroll2->setValue(bars.zoomValue);
    HScroll1->setRange(0, bars.positionMaximum);
    HScroll1->setPageStep(bars.positionPage);
    HScroll1->setSingleStep(1);
    HScroll1->setValue(bars.positionValue);
  }
  Text1->setText(bars.readout);
  setWindowTitle(kApplicationTitle);
  plotMenu_->ShowingLog(false);
}

void MainForm::SetLogPositionBar() {
  const LogShown& log = *log_;
  const scope::LogEnds ends = scope::LogViewEnds(log.summary.Size(), log.view.perColumn);
  const std::int64_t unit = log.barUnit;
  const QSignalBlocker positionQuiet(HScroll1);
  HScroll1->setRange(static_cast<int>(ends.first / unit), static_cast<int>(ends.last / unit));
  HScroll1->setPageStep(static_cast<int>(std::max<std::int64_t>(1, log.view.Span() / unit)));
  HScroll1->setSingleStep(static_cast<int>(std::max<std::int64_t>(1, log.view.Span() / scope::kGridDivisions / unit)));
  HScroll1->setValue(static_cast<int>(log.view.end / unit));
  Text1->setText(ShortDuration(static_cast<double>(log.view.perColumn) * scope::kDivisionWidth * log.intervalMs));
}

void MainForm::LogBarsChanged() {
  LogShown& log = *log_;
  const std::int64_t samples = log.summary.Size();
  const auto step = static_cast<std::size_t>(std::clamp(HScroll2->value(), 0, static_cast<int>(log.zoomSteps.size()) - 1));
  if (log.zoomSteps[step] != log.view.perColumn) {
    // A new zoom keeps the plot's right edge where it is: at the log's end, it stays there.
    log.view.perColumn = log.zoomSteps[step];
    log.wholeLog = step + 1 == log.zoomSteps.size();
    const scope::LogEnds ends = scope::LogViewEnds(samples, log.view.perColumn);
    log.view.end = std::clamp(log.view.end, ends.first, ends.last);
    SetLogPositionBar();
  } else {
    const scope::LogEnds ends = scope::LogViewEnds(samples, log.view.perColumn);
    log.view.end = HScroll1->value() == HScroll1->maximum()
                       ? ends.last
                       : std::clamp(static_cast<std::int64_t>(HScroll1->value()) * log.barUnit, ends.first, ends.last);
  }
  RedrawTrace();
}

void MainForm::RedrawLog() {
  Picture1->Cls();
  for (QWidget* line : Line1) line->show();
  const auto strokes = scope::LogStrokes(scope::LogColumnRanges(log_->summary, log_->view));
  std::array<QLine, scope::kLogColumns> lines;
  std::size_t count = 0;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (!strokes[i].drawn) continue;
    const int x = static_cast<int>(i) + 1;
    lines[count++] = QLine(x, strokes[i].top, x, strokes[i].bottom);
  }
  {
    PlotArea::Pass pass(*Picture1);
    DrawPlotGrid(pass, Picture1->Ratio());
    pass.DrawLines(std::span<const QLine>(lines.data(), count));
    // On a finer screen each column's stroke fills the device columns and rows of its layout
    // pixels, so the log reads as at 100 %: one device column alone would leave gaps between.
    const double ratio = Picture1->Ratio();
    if (ratio != 1.0) {
      std::vector<QLine> screen;
      screen.reserve(2 * count);
      for (std::size_t i = 0; i < count; ++i) {
        const QLine& line = lines[i];
        const int top = scope::DeviceRow(line.y1(), ratio);
        const int bottom = scope::DeviceRow(line.y2() + 1, ratio) - 1;
        for (int x = scope::DeviceColumn(line.x1(), ratio); x < scope::DeviceColumn(line.x1() + 1, ratio); ++x) {
          screen.emplace_back(x, top, x, bottom);
        }
      }
      pass.DrawScreenLines(screen);
    }
  }
  if (pointer_) PointerOverPlot(pointer_);
}

void MainForm::PointerOverLog(QPoint at) {
  const LogShown& log = *log_;
  // Column i is drawn at x = i + 1.
  const int column = std::clamp(at.x() - 1, 0, scope::kLogColumns - 1);
  const std::int64_t first = std::max<std::int64_t>(0, log.view.ColumnFirst(column));
  const std::int64_t last = std::min(log.summary.Size(), log.view.ColumnLast(column));
  const scope::ValueRange range = log.summary.Range(first, last);
  QString text;
  if (range.Empty()) {
    text = QStringLiteral("pred začetkom zapisa");
  } else {
    const double from = static_cast<double>(first) * log.intervalMs;
    const double to = static_cast<double>(last - 1) * log.intervalMs;
    const QString when = last - first == 1 ? ClockTime(from) : ClockTime(from) + QStringLiteral(" – ") + ClockTime(to);
    const QString value = range.low == range.high ? QString::number(range.low)
                                                  : QStringLiteral("%1–%2").arg(range.low).arg(range.high);
    text = QStringLiteral("t = %1\nvrednost: %2").arg(when, value);
  }
  Picture1->ShowReadout(text, at);
}

}  // namespace valomer::window
