// The Start button: one record at the selected time base, drawn when it is complete (with
// "Ponavljaj meritve" on, a run of them instead: repeat_capture.cpp). The run
// holds the thread from start to end; nothing else is handled meanwhile. A termination signal
// alone cuts it short (on a slow port a record can take minutes): the record stops at the next
// sample, and the end follows from the event loop as soon as the run has returned.
//
// With a trigger set, the run first waits for its edge on the same schedule (scope's
// TakeRecord). When the edge does not come within the time-out, or the wait is cut short, no
// record is taken: the store, its length and what is known of the last record stay as they
// were, and a time-out is told in a box.

#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "allgemein.h"
#include "capture_schedule.h"
#include "diagnostics.h"
#include "late_record.h"
#include "late_samples.h"
#include "main_form.h"
#include "module2.h"
#include "operator_seam.h"
#include "platform_end.h"
#include "shown_numbers.h"
#include "time_bases.h"

namespace valomer::window {

using scope::TakeRecord;
using scope::TimeBaseOf;

void MainForm::RunCapture() {
  Command1->setText(QStringLiteral("Merim"));
  // No event is processed until the run ends, so the new caption is painted here and now.
  Command1->repaint();
  Allgemein::PlayCue(Allgemein::CuePath(QStringLiteral("6.wav")));

  const std::int16_t previousCount = SampleCount;
  // Exactly one button of the group is down.
  int msPerDivision = 0;
  if (const std::optional<int> index = CheckedTimeBase()) {
    SampleCount = TimeBaseOf(*index).recordLength;
    msPerDivision = TimeBaseOf(*index).MsPerDivision();
  }

  const auto takenAt = std::chrono::system_clock::now();
  const scope::ScheduleOutcome outcome = TakeRecord(Samples, SampleCount, &EndRequested(), trigger_, startsMs_);
  if (trigger_.On() && outcome.taken == 0) {
    SampleCount = previousCount;
    Command1->setText(QStringLiteral("Start"));
    if (outcome.timedOut) SayTriggerTimedOut(trigger_);
    return;
  }
  if (outcome.failed) {
    // The port's device could not take the record and has put its lines at rest; it said why
    // on the error stream. The record before stays, as after a trigger that did not come.
    SampleCount = previousCount;
    Command1->setText(QStringLiteral("Start"));
    SayRecordFailed();
    return;
  }
  ShowTakenRecord(takenAt, msPerDivision, outcome, trigger_, Module2::LastRealtimeOutcome());
  Command1->setText(QStringLiteral("Start"));
}

void MainForm::ShowTakenRecord(std::chrono::system_clock::time_point takenAt, int msPerDivision,
                               const scope::ScheduleOutcome& outcome, const scope::Trigger& trigger,
                               timing::RealtimeOutcome realtime) {
  KeepCaptureFacts(takenAt, msPerDivision, outcome, trigger, realtime);
  // The trace shows the record as if it were on schedule. That it was not is told without a box,
  // where each user looks: on the error stream for the one who started the program from a
  // terminal, in the window's title, until the next record, for one who started it from the
  // desktop's menu. The title holds the figures alone, short enough for the title bar; the
  // measurements box gives the whole account with the likely cause. A saved record gives each
  // sample's real time.
  const std::string_view cause = scope::LikelyLateCause(*lastCapture_->realtime);
  const std::string late = scope::LateSamplesLine(outcome, outcome.taken, cause);
  if (!late.empty()) base::Diagnose(late);
  const QString summary =
      LateTitle(outcome.lateSamples, outcome.taken, outcome.worstLateMs, outcome.deviceMayHaveStalled);
  setWindowTitle(summary.isEmpty() ? kApplicationTitle : kApplicationTitle + QStringLiteral(" \u2014 ") + summary);
  RedrawTrace();
}

void MainForm::SayRecordFailed() {
  Say(QStringLiteral("Vmesnik ni mogel zajeti meritve (morda je bil izključen); linije so v mirovanju.\n"
                     "Prejšnja meritev je ostala, kot je bila. Razlog je izpisan na izhodu za napake."),
      kStyleOk, QStringLiteral("Meritev"));
}

void MainForm::SayTriggerTimedOut(const scope::Trigger& trigger) {
  Say(QStringLiteral("V %1 s signal ni prečkal ravni %2 na %3 robu.\nMeritev ni bila zajeta; prejšnja je ostala, "
                     "kot je bila.")
          .arg(Decimal(trigger.timeoutS, 1), Whole(trigger.level),
               trigger.edge == scope::TriggerEdge::Rising ? QStringLiteral("naraščajočem")
                                                          : QStringLiteral("padajočem")),
      kStyleOkInformation, QStringLiteral("Proženje"));
}

}  // namespace valomer::window
