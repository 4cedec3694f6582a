#include "pointer_steps_follow_appearance.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QScrollBar>

namespace valomer::window {
namespace {

// Knows whether a mouse button is down on the bar: only the actions the pointer triggers
// (the click itself and the auto-repeat while the button is held) are mirrored; keys and the
// wheel step through the same actions and are left as they are.
class PointerWatch : public QObject {
 public:
  explicit PointerWatch(QScrollBar& bar) : QObject(&bar) { bar.installEventFilter(this); }
  bool Down() const { return down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        type == QEvent::MouseButtonRelease) {
      // Only the left button steps the bar.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        down_ = type != QEvent::MouseButtonRelease;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool down_ = false;
};

// The step the mirrored action takes, signed: an "add" action must subtract and vice versa.
int MirroredStep(const QScrollBar& bar, int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return -bar.singleStep();
    case QAbstractSlider::SliderSingleStepSub: return bar.singleStep();
    case QAbstractSlider::SliderPageStepAdd: return -bar.pageStep();
    case QAbstractSlider::SliderPageStepSub: return bar.pageStep();
    default: return 0;
  }
}

}  // namespace

void MakePointerStepsFollowAppearance(QScrollBar& bar) {
  // Qt's context menu for the bar ("Scroll left", "Left edge", ...) steps the unmirrored way
  // and cannot be told apart from the keys, so this bar offers none.
  bar.setContextMenuPolicy(Qt::NoContextMenu);
  auto* watch = new PointerWatch(bar);
  // actionTriggered comes after the slider position has moved for the action and before the
  // value takes it, so setting the position here is what the value becomes.
  QObject::connect(&bar, &QAbstractSlider::actionTriggered, watch, [&bar, watch](int action) {
    const int step = MirroredStep(bar, action);
    if (watch->Down() && step != 0) bar.setSliderPosition(bar.value() + step);
  });
}

}  // namespace valomer::window
