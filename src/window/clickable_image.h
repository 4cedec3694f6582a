#pragma once
// An image control that reports a click, as the switch pictures need.

#include <QLabel>

namespace valomer::window {

class ClickableImage : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace valomer::window
