#include "screen_change.h"

#include <QEvent>
#include <QObject>
#include <QScreen>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace valomer::window {

namespace {

// Its native window exists only once the window is shown: watched from then on.
class LayoutSizeKeeper : public QObject {
 public:
  explicit LayoutSizeKeeper(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && !watching_) {
      if (QWindow* handle = window_.windowHandle()) {
        watching_ = true;
        connect(handle, &QWindow::screenChanged, this, [this](QScreen*) { ScreenChanged(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Told before the window's new geometry is: the size now is still the one to keep. Put back
  // once the geometry that follows has arrived.
  void ScreenChanged() {
    const QSize keep = window_.size();
    QTimer::singleShot(0, this, [this, keep] {
      if (window_.size() != keep) window_.resize(keep);
    });
  }

  QWidget& window_;
  bool watching_ = false;
};

}  // namespace

void KeepLayoutSizeAcrossScreens(QWidget& window) { new LayoutSizeKeeper(window); }

}  // namespace valomer::window
