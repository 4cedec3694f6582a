#include "bar_keys.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QScrollBar>

namespace valomer::window {
namespace {

// Whether the bar's values grow from left to right as it is drawn.
bool ValuesGrowRightwards(const QScrollBar& bar) {
  return bar.invertedAppearance() == bar.isRightToLeft();
}

// What a key asks for on screen.
enum class Towards { Nothing, StepLeft, StepRight, PageLeft, PageRight, LeftEnd, RightEnd };

Towards ScreenMove(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up: return Towards::StepLeft;
    case Qt::Key_Right:
    case Qt::Key_Down: return Towards::StepRight;
    case Qt::Key_PageUp: return Towards::PageLeft;
    case Qt::Key_PageDown: return Towards::PageRight;
    case Qt::Key_Home: return Towards::LeftEnd;
    case Qt::Key_End: return Towards::RightEnd;
    default: return Towards::Nothing;
  }
}

// The slider action that moves the thumb that way on this bar.
QAbstractSlider::SliderAction ActionFor(Towards move, bool growsRightwards) {
  using Action = QAbstractSlider::SliderAction;
  const auto pick = [growsRightwards](Action right, Action left) { return growsRightwards ? right : left; };
  switch (move) {
    case Towards::StepLeft: return pick(Action::SliderSingleStepSub, Action::SliderSingleStepAdd);
    case Towards::StepRight: return pick(Action::SliderSingleStepAdd, Action::SliderSingleStepSub);
    case Towards::PageLeft: return pick(Action::SliderPageStepSub, Action::SliderPageStepAdd);
    case Towards::PageRight: return pick(Action::SliderPageStepAdd, Action::SliderPageStepSub);
    case Towards::LeftEnd: return pick(Action::SliderToMinimum, Action::SliderToMaximum);
    case Towards::RightEnd: return pick(Action::SliderToMaximum, Action::SliderToMinimum);
    case Towards::Nothing: break;
  }
  return Action::SliderNoAction;
}

class ScreenSteps : public QObject {
 public:
  explicit ScreenSteps(QScrollBar& bar) : QObject(&bar), bar_(bar) { bar.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &bar_) return false;
    if (event->type() == QEvent::Wheel) {
      // Qt turns an ordinary bar's value up for a turn down or to the right; inverted
      // controls are what make that so, so they follow where the values grow.
      bar_.setInvertedControls(ValuesGrowRightwards(bar_));
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto action = ActionFor(ScreenMove(static_cast<QKeyEvent*>(event)->key()),
                                  ValuesGrowRightwards(bar_));
    if (action == QAbstractSlider::SliderNoAction) return false;  // Tab and the rest: Qt's
    bar_.triggerAction(action);
    event->accept();
    return true;
  }

 private:
  QScrollBar& bar_;
};

}  // namespace

void MakeKeysAndWheelFollowTheScreen(QScrollBar& bar) {
  new ScreenSteps(bar);
}

}  // namespace valomer::window
