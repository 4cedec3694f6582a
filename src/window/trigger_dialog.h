#pragma once
// The trigger dialog: off, or a rising or falling edge at a level 1..254, and how long Start
// waits for it.

#include <QDialog>

#include "trigger.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

namespace valomer::window {

class TriggerDialog : public QDialog {
 public:
  // The longest wait the dialog offers, in seconds: the window answers nothing while Start
  // waits, so a wait is kept short. 0.1 s is the shortest.
  static constexpr double kMaxTimeoutS = 60.0;
  static constexpr double kMinTimeoutS = 0.1;

  TriggerDialog(const scope::Trigger& current, QWidget* parent);
  // The fields as they stand.
  scope::Trigger Choice() const;

  // "V redu" right after the wait was put into its range (a wait typed out of it, now shown at
  // the nearest one allowed) leaves the dialog open once, the note saying so, so that the
  // person sees the wait taken before it is.
  void accept() override;

 private:
  void FollowEdge();
  void NoteCorrection();

  QComboBox* edge_;
  QSpinBox* level_;
  QDoubleSpinBox* timeout_;
  QLabel* correction_;
  bool correctionUnseen_ = false;
};

}  // namespace valomer::window
