#pragma once
// An image control that reports a click, as the switch pictures need. It paints its picture at
// the resolution of the screen it is on (the "@2x" version on a screen of 150 % or 200 %), and
// again at another one when the window is moved to a screen of another ratio.

#include <QIcon>
#include <QWidget>

namespace valomer::window {

class ClickableImage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // The picture, a resource with its high-resolution versions beside it.
  void SetPicture(const QString& resource);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QIcon picture_;
  bool pressed_ = false;
};

}  // namespace valomer::window
