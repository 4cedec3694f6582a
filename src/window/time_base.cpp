// The time-base buttons. Each scroll-bar setting below runs its Change handler nested when it
// moves the bar, so one click redraws one to four times; the last redraw, at the button's own
// zoom from the record's start, is the one that stays.

#include <QLineEdit>
#include <QScrollBar>
#include <QString>

#include "allgemein.h"
#include "main_form.h"
#include "shown_numbers.h"
#include "time_bases.h"

namespace valomer::window {

using scope::kTimeBases;
using scope::TimeBase;
using scope::TimeBaseOf;

void MainForm::Option_Click(int index) {
  if (index < 1 || index > static_cast<int>(kTimeBases.size())) return;
  const TimeBase& base = TimeBaseOf(index);
  LeaveLog();  // the bars are the record's again
  Allgemein::PlayCue(Allgemein::CuePath(QStringLiteral("3.wav")));
  HScroll2->setValue(100);
  Zoom = ZoomValue::Whole(base.zoom);
  HScroll1->setMaximum(base.positionMaximum);
  HScroll1->setValue(0);
  Text1->setText(Whole(base.MsPerDivision()));
  RedrawTrace();
  FollowRepeatSettings();  // a run takes its next record at the new time base
}

}  // namespace valomer::window
