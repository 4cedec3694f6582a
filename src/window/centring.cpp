#include "centring.h"

#include <QEvent>
#include <QObject>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace valomer::window {
namespace {

void CentreFrame(QWidget& window) {
  // move() places the frame's corner; frameGeometry() holds the frame's size where it is known.
  const QRect available = window.screen()->availableGeometry();
  window.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.frameGeometry().size(),
                                  available)
                  .topLeft());
}

// Centres the window again at its first exposure, then leaves.
class CentreWhenFramed : public QObject {
 public:
  CentreWhenFramed(QWindow& handle, QWidget& window) : QObject(&handle), window_(window) {
    handle.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* handle = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && handle != nullptr && handle->isExposed()) {
      handle->removeEventFilter(this);
      CentreFrame(window_);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void ShowCentredOnScreen(QWidget& window) {
  CentreFrame(window);
  window.show();
  CentreFrame(window);
  if (QWindow* handle = window.windowHandle()) new CentreWhenFramed(*handle, window);
}

}  // namespace valomer::window
