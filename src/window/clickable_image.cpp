#include "clickable_image.h"

#include <QMouseEvent>
#include <QPainter>

namespace valomer::window {

void ClickableImage::SetPicture(const QString& resource) {
  picture_ = QIcon(resource);  // takes the "@2x" file beside it too
  update();
}

// The icon picks the version for the painter's device pixel ratio and fills the control with
// it, as a picture of exactly the control's size.
void ClickableImage::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  picture_.paint(&painter, rect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

// A click is a left press and release on the image, as with a button.
void ClickableImage::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void ClickableImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QWidget::mouseReleaseEvent(event);
  if (click) emit clicked();
}

}  // namespace valomer::window
