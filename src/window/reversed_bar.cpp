#include "reversed_bar.h"

#include <QAbstractSlider>
#include <QEvent>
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
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      down_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      down_ = false;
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
  auto* watch = new PointerWatch(bar);
  // actionTriggered comes after the slider position has moved for the action and before the
  // value takes it, so setting the position here is what the value becomes.
  QObject::connect(&bar, &QAbstractSlider::actionTriggered, watch, [&bar, watch](int action) {
    const int step = MirroredStep(bar, action);
    if (watch->Down() && step != 0) bar.setSliderPosition(bar.value() + step);
  });
}

}  // namespace valomer::window
