#include "plot_area.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPaintEngine>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace valomer::window {

// The inner drawing area: shows the retained pictures; the reference-line shapes are its
// children and so lie above whatever is drawn.
class PlotCanvas : public QWidget {
 public:
  explicit PlotCanvas(QWidget* parent) : QWidget(parent) {
    Clear();
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  QImage& Layout() { return layout_; }
  QImage& Screen() { return ratio_ == 1.0 ? layout_ : screen_; }
  double Ratio() const { return ratio_; }

  // Both pictures to the background, the screen's at the ratio of the screen the plot is on.
  void Clear() {
    layout_ = QImage(PlotArea::kInnerWidth, PlotArea::kInnerHeight, QImage::Format_RGB32);
    layout_.fill(PlotArea::kBackground);
    ratio_ = devicePixelRatioF();
    screen_ = QImage();
    if (ratio_ != 1.0) {
      screen_ = QImage(static_cast<int>(std::ceil(PlotArea::kInnerWidth * ratio_)),
                       static_cast<int>(std::ceil(PlotArea::kInnerHeight * ratio_)), QImage::Format_RGB32);
      screen_.fill(PlotArea::kBackground);
    }
  }

  void WhenRatioChanges(std::function<void()> redraw) { redraw_ = std::move(redraw); }
  void WatchPointer(PlotArea::PointerWatcher watcher) {
    watcher_ = std::move(watcher);
    setMouseTracking(static_cast<bool>(watcher_));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    // What is painted on: the screen's backing store, or an image the widget is rendered into
    // (a saved picture, at one pixel a layout pixel). painter.device() would name the widget.
    const double target = painter.paintEngine()->paintDevice()->devicePixelRatioF();
    if (target == 1.0 || ratio_ == 1.0) {
      painter.drawImage(event->rect(), layout_, event->rect());
    } else {
      painter.drawImage(QRectF(rect()), screen_, QRectF(screen_.rect()));
    }
    // Moved onto a screen of another ratio: drawn again for it, once the painting is done.
    if (devicePixelRatioF() != ratio_ && redraw_ && !redrawAsked_) {
      redrawAsked_ = true;
      QTimer::singleShot(0, this, [this] {
        redrawAsked_ = false;
        if (devicePixelRatioF() != ratio_) redraw_();
      });
    }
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
  QImage layout_;
  QImage screen_;  // null at ratio 1
  double ratio_ = 1.0;
  std::function<void()> redraw_;
  bool redrawAsked_ = false;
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
  canvas_->Clear();
  canvas_->update();
}

double PlotArea::Ratio() const { return canvas_->Ratio(); }

void PlotArea::WhenRatioChanges(std::function<void()> redraw) { canvas_->WhenRatioChanges(std::move(redraw)); }

void PlotArea::DrawLine(int x1, int y1, int x2, int y2) { DrawLine(x1, y1, x2, y2, ForeColor()); }

void PlotArea::DrawLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  Pass pass(*this);
  pass.DrawLine(x1, y1, x2, y2, colour);
  // On the screen from the device pixel where each end's layout pixel begins.
  const double r = Ratio();
  const auto at = [r](int v) { return static_cast<int>(std::floor(v * r)); };
  pass.DrawScreenLine(at(x1), at(y1), at(x2), at(y2), colour);
}

PlotArea::Pass::Pass(PlotArea& area) : area_(area), layout_(&area.canvas_->Layout()) {
  if (area.canvas_->Ratio() != 1.0) screen_.emplace(&area.canvas_->Screen());
}

PlotArea::Pass::~Pass() {
  layout_.painter.end();
  if (screen_) screen_->painter.end();
  area_.canvas_->update();
}

void PlotArea::Pass::Painter::UsePen(const QColor& colour) {
  if (!penColour.isValid() || penColour != colour) {
    painter.setPen(QPen(colour, 0));  // cosmetic: 1 pixel, solid, not antialiased
    penColour = colour;
  }
}

void PlotArea::Pass::DrawLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  layout_.UsePen(colour);
  layout_.painter.drawLine(x1, y1, x2, y2);
}

void PlotArea::Pass::DrawLines(std::span<const QLine> lines) {
  layout_.UsePen(area_.ForeColor());
  layout_.painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void PlotArea::Pass::DrawScreenLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  if (!screen_) return;
  screen_->UsePen(colour);
  screen_->painter.drawLine(x1, y1, x2, y2);
}

void PlotArea::Pass::DrawScreenLines(std::span<const QLine> lines) {
  if (!screen_) return;
  screen_->UsePen(area_.ForeColor());
  screen_->painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// The window never sets a colour of its own, so the platform's button-text colour it is; a
// palette without one gives black.
QColor PlotArea::ForeColor() const {
  const QColor colour = palette().color(QPalette::ButtonText);
  return colour.isValid() ? colour : QColor(Qt::black);
}

const QImage& PlotArea::Drawing() const { return canvas_->Layout(); }

const QImage& PlotArea::ScreenDrawing() const { return canvas_->Screen(); }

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

ReferenceLine::ReferenceLine(QWidget* parent, const QColor& colour) : QWidget(parent) {
  QPalette shades = palette();
  shades.setColor(QPalette::Window, colour);
  setPalette(shades);
}

void ReferenceLine::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const double ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
  painter.fillRect(QRectF(0.0, 0.0, width(), 1.0 / ratio), palette().color(QPalette::Window));
}

}  // namespace valomer::window
