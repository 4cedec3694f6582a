// Start with "Ponavljaj meritve" on: a run of records until Stop, on a capture thread of its own
// (RepeatRun), each drawn as it comes. The window stays the operator's meanwhile: the bars,
// the menus, the read-out and the measurements box work on the last complete record, and a
// time-base button or a new trigger counts from the next record on.
//
// Every way out ends the run the same way: Start again ("Ustavi" during the run), Esc, the power
// switch, a change of port, the program's end (a signal, the session, a lost display: all pass
// Form_Unload) stop the record in hand at its next sample and wait for the thread, whose
// schedule puts the lines at rest; a trigger's time-out or a failed record end it by themselves
// and say so in a box.

#include <QKeySequence>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>
#include <cstddef>

#include "allgemein.h"
#include "main_form.h"
#include "operator_seam.h"
#include "platform_end.h"
#include "plot_menu.h"
#include "repeat_run.h"
#include "time_bases.h"

namespace valomer::window {

void MainForm::Command1_Click() {
  if (LogRunning()) {
    StopLog();
  } else if (RepeatRunning()) {
    StopRepeat();
  } else if (plotMenu_->RepeatChosen()) {
    StartRepeat();
  } else {
    RunCapture();
  }
}

bool MainForm::RepeatRunning() const {
  return repeat_ && repeat_->Running();
}

RepeatSettings MainForm::RepeatSettingsNow() const {
  // As a single record's: the button that is down, or the last record's length without one.
  RepeatSettings settings{SampleCount, lastCapture_ ? lastCapture_->facts.msPerDivision : 0, trigger_};
  if (const std::optional<int> index = CheckedTimeBase()) {
    settings.count = scope::TimeBaseOf(*index).recordLength;
    settings.msPerDivision = scope::TimeBaseOf(*index).MsPerDivision();
  }
  return settings;
}

void MainForm::FollowRepeatSettings() {
  if (RepeatRunning()) repeat_->Follow(RepeatSettingsNow());
}

void MainForm::StartRepeat() {
  if (!repeat_) {
    repeat_ = std::make_unique<RepeatRun>(
        EndRequested(), [this](const RepeatRecord& record) { ShowRepeatRecord(record); },
        [this](RepeatEnd why) { RepeatEnded(why); });
  }
  Allgemein::PlayCue(Allgemein::CuePath(QStringLiteral("6.wav")));
  if (!repeat_->Start(RepeatSettingsNow())) {
    Say(QStringLiteral("Ponavljanja meritev ni bilo mogoče začeti: sistem ni dal nove niti."), kStyleOk);
    return;
  }
  Command1->setText(QStringLiteral("Ustavi"));
  EnableStopKey(true);
}

void MainForm::StopRepeat() {
  if (!RepeatRunning()) return;
  repeat_->Stop();
  // At the program's end (a lost display above all) no window call is made any more.
  if (!unloaded_) RepeatOver();
}

void MainForm::RepeatOver() {
  Command1->setText(QStringLiteral("Start"));
  EnableStopKey(false);
}

void MainForm::ShowRepeatRecord(const RepeatRecord& record) {
  if (unloaded_) return;
  // Only the record's own samples: the store above its length keeps what longer records left,
  // as after a single record.
  const auto length =
      static_cast<std::size_t>(std::clamp(record.outcome.taken, 0, std::min(kStoreSize, RepeatRecord::kStoreSize) - 1));
  std::copy_n(record.samples.begin() + 1, length, Samples.begin() + 1);
  std::copy_n(record.startsMs.begin() + 1, length, startsMs_.begin() + 1);
  SampleCount = static_cast<std::int16_t>(length);
  ShowTakenRecord(record.takenAt, record.settings.msPerDivision, record.outcome, record.settings.trigger,
                  record.realtime);
}

void MainForm::RepeatEnded(RepeatEnd why) {
  if (unloaded_) return;
  RepeatOver();
  switch (why) {
    case RepeatEnd::TimedOut:
      SayTriggerTimedOut(trigger_);
      break;
    case RepeatEnd::Fault:
      Say(QStringLiteral("Meritev je spodletela, zato se je ponavljanje ustavilo.\nZadnja cela meritev je ostala, "
                         "kot je bila."),
          kStyleOk);
      break;
  }
}

}  // namespace valomer::window
