#include "plot_area.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <utility>

namespace valomer::window {

// The inner drawing area: shows the retained image; the reference-line shapes are its children
// and so lie above whatever is drawn.
class PlotCanvas : public QWidget {
 public:
  explicit PlotCanvas(QWidget* parent)
      : QWidget(parent), image_(PlotArea::kInnerWidth, PlotArea::kInnerHeight, QImage::Format_RGB32) {
    image_.fill(PlotArea::kBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  QImage& Image() { return image_; }
  void WatchPointer(PlotArea::PointerWatcher watcher) {
    watcher_ = std::move(watcher);
    setMouseTracking(static_cast<bool>(watcher_));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
  }
  // Moves over the reference lines come here too: the pointer passes through them.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (watcher_) watcher_(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    if (watcher_) watcher_(std::nullopt);
    QWidget::leaveEvent(event);
  }

 private:
  QImage image_;
  PlotArea::PointerWatcher watcher_;
};

PlotArea::PlotArea(QWidget* parent) : QFrame(parent) {
  // The standard sunken border, two pixels wide, around the 533 x 261 inner area.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
  canvas_ = new PlotCanvas(this);
  canvas_->setGeometry(2, 2, kInnerWidth, kInnerHeight);
  // A sibling above the canvas, not its child, so that rendering the canvas leaves it out; the
  // pointer passes through it to the canvas below.
  readout_ = new QLabel(this);
  readout_->setObjectName(QStringLiteral("readout"));
  readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
  readout_->setTextFormat(Qt::PlainText);
  readout_->setFrameStyle(QFrame::Box | QFrame::Plain);
  readout_->setMargin(2);
  readout_->setAutoFillBackground(true);
  readout_->setPalette(QPalette(QColor(255, 255, 225)));  // a tool tip's pale yellow
  readout_->hide();
}

void PlotArea::Cls() {
  canvas_->Image().fill(kBackground);
  canvas_->update();
}

void PlotArea::DrawLine(int x1, int y1, int x2, int y2) { DrawLine(x1, y1, x2, y2, ForeColor()); }

void PlotArea::DrawLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  Pass pass(*this);
  pass.DrawLine(x1, y1, x2, y2, colour);
}

PlotArea::Pass::Pass(PlotArea& area) : area_(area), painter_(&area.canvas_->Image()) {}

PlotArea::Pass::~Pass() {
  painter_.end();
  area_.canvas_->update();
}

void PlotArea::Pass::UsePen(const QColor& colour) {
  if (!penColour_.isValid() || penColour_ != colour) {
    painter_.setPen(QPen(colour, 0));  // cosmetic: 1 pixel, solid, not antialiased
    penColour_ = colour;
  }
}

void PlotArea::Pass::DrawLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  UsePen(colour);
  painter_.drawLine(x1, y1, x2, y2);
}

void PlotArea::Pass::DrawLines(std::span<const QLine> lines) {
  UsePen(area_.ForeColor());
  painter_.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// The window never sets a colour of its own, so the platform's button-text colour it is; a
// palette without one gives black.
QColor PlotArea::ForeColor() const {
  const QColor colour = palette().color(QPalette::ButtonText);
  return colour.isValid() ? colour : QColor(Qt::black);
}

const QImage& PlotArea::Drawing() const { return canvas_->Image(); }

QImage PlotArea::Picture() const {
  // Rendered, not grabbed: the widgets paint themselves into an image at one image pixel per
  // layout pixel, so the picture is 533 x 261 whatever the screen's scale factor.
  QImage picture(kInnerWidth, kInnerHeight, QImage::Format_RGB32);
  picture.fill(kBackground);
  canvas_->render(&picture);
  return picture;
}

QWidget* PlotArea::Inner() const { return canvas_; }

void PlotArea::WatchPointer(PointerWatcher watcher) { canvas_->WatchPointer(std::move(watcher)); }

void PlotArea::ShowReadout(const QString& text, QPoint at) {
  readout_->setText(text);
  readout_->adjustSize();
  // Below and to the right of the pointer's tip, clear of it; to its left or above it where
  // that would run past the inner area's edge.
  constexpr int kGap = 12;
  const QSize size = readout_->size();
  int x = at.x() + kGap;
  int y = at.y() + kGap;
  if (x + size.width() > kInnerWidth) x = at.x() - kGap / 2 - size.width();
  if (y + size.height() > kInnerHeight) y = at.y() - kGap / 2 - size.height();
  x = std::clamp(x, 0, std::max(0, kInnerWidth - size.width()));
  y = std::clamp(y, 0, std::max(0, kInnerHeight - size.height()));
  readout_->move(canvas_->pos() + QPoint(x, y));
  readout_->raise();
  readout_->show();
}

void PlotArea::HideReadout() { readout_->hide(); }

}  // namespace valomer::window
