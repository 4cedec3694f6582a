// "Beleži …": a data log taken from the window. The dialog's "Začni beležiti" starts it at once
// on the port in use, on a thread of its own (LogRun), into the file chosen; the window shows it
// as it rolls, as an opened log is shown (log_view.cpp): the newest sample at the right while
// the view is at the log's end, the position bar over the whole log, the zoom bar from one
// column a sample to the whole log. A view scrolled back stays where it is while the log grows,
// as a chart recorder's review does; at the end it follows the newest sample again.
//
// Every way out ends the log the same way, with its last line written and the lines at rest:
// Start ("Ustavi" meanwhile), Esc, the power switch, a change of port, the program's end (a
// signal, the session, a lost display: all pass Form_Unload). A duration over ends it by itself;
// a file that refuses a write (a full disk, the file-size limit, its folder removed) ends it
// with a box, keeping every whole line written. The title counts the samples and, once any
// started late, the late ones and the worst, as a late record's title does.

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <climits>

#include "allgemein.h"
#include "durable_file.h"
#include "late_record.h"
#include "log_dialog.h"
#include "log_run.h"
#include "log_view.h"
#include "main_form.h"
#include "module1.h"
#include "operator_seam.h"
#include "platform_end.h"
#include "plot_area.h"
#include "plot_menu.h"
#include "shown_numbers.h"

namespace valomer::window {

namespace {

const QString kLogTitle = QStringLiteral("Beleženje");

// The window draws a rolling log at most this often, however short the interval.
constexpr int kLogRedrawEveryMs = 40;

// Why a file could not be written, in Slovene.
QString WriteFaultText(int error) {
  switch (error) {
    case ENOSPC:
      return QStringLiteral("na disku ni več prostora");
    case EFBIG:
      return QStringLiteral("datoteka je dosegla največjo velikost, ki jo sistem dovoli");
    case EACCES:
    case EPERM:
      return QStringLiteral("ni dovoljenja za pisanje");
    case ENOENT:
      return QStringLiteral("mape ni");
    case EROFS:
      return QStringLiteral("disk je samo za branje");
    case EISDIR:
      return QStringLiteral("to je mapa");
    case EINVAL:
      return QStringLiteral("to ni navadna datoteka (naprava, cev ali mapa)");
    case EIO:
      return QStringLiteral("napaka pri pisanju na disk");
    default:
      return QStringLiteral("sistemska napaka %1").arg(error);
  }
}

int Clamped(std::int64_t value) { return static_cast<int>(std::min<std::int64_t>(value, INT_MAX)); }

}  // namespace

bool MainForm::LogRunning() const {
  return logRun_ && logRun_->Running();
}

void MainForm::ChooseLog() {
  if (LogRunning()) return;
  LogChoice proposed = lastLog_.value_or(LogChoice{});
  const QString folder =
      lastLog_ ? QFileInfo(lastLog_->path).absolutePath() : (saveFolder_.isEmpty() ? FirstSaveFolder() : saveFolder_);
  // A new name each time, so that a log never replaces the last one unasked.
  proposed.path = QDir(folder).filePath(ProposedLogFileName());
  const std::optional<LogChoice> chosen = CurrentOperatorSeam().AskLog(proposed);
  if (!chosen) return;
  lastLog_ = chosen;
  StartLog(*chosen);
}

void MainForm::StartLog(const LogChoice& choice) {
  StopRepeat();  // the port is the log's now
  if (LogRunning()) return;
  const QString shown = QDir::toNativeSeparators(choice.path);
  if (portInUse_.empty()) {
    Say(QStringLiteral("Beleženja ni mogoče začeti: nobena vrata niso odprta. Izberite COM1 ali COM2."), kStyleOk,
        kLogTitle);
    return;
  }
  if (choice.intervalMs < scope::kMinLogIntervalMs || choice.intervalMs > scope::kMaxLogIntervalMs ||
      (choice.durationMs && *choice.durationMs <= 0)) {
    Say(QStringLiteral("Razmik med vzorci mora biti od 1 ms do 60 s, trajanje pa pozitivno."), kStyleOk, kLogTitle);
    return;
  }
  errno = 0;
  std::FILE* file = base::OpenRegularFileEmptied(choice.path.toStdString());
  if (file == nullptr) {
    Say(QStringLiteral("V datoteko ni mogoče beležiti:\n%1\n\n%2").arg(shown, WriteFaultText(errno != 0 ? errno : EIO)),
        kStyleOk, kLogTitle);
    return;
  }
  if (!logRun_) {
    logRun_ = std::make_unique<LogRun>(
        EndRequested(), [this](const LogSamples& samples) { LogSamplesCame(samples); },
        [this](const LogEnd& end) { LogEnded(end); });
    logRedraw_ = new QTimer(this);
    logRedraw_->setSingleShot(true);
    logRedraw_->setInterval(kLogRedrawEveryMs);
    connect(logRedraw_, &QTimer::timeout, this, [this] {
      if (log_ && log_->live) RedrawTrace();
    });
  }
  scope::LogPlan plan;
  plan.intervalMs = choice.intervalMs;
  if (choice.durationMs) plan.samples = (*choice.durationMs + plan.intervalMs - 1) / plan.intervalMs;
  plan.port = portInUse_;
  plan.program = std::string("Valomer ") + VALOMER_VERSION;
  Module1::SetRts(0);
  Module1::SetDtr(0);
  if (!logRun_->Start(plan, std::make_unique<scope::LogFileSink>(file, choice.path.toStdString()), logWait_)) {
    Say(QStringLiteral("Beleženja ni bilo mogoče začeti: sistem ni dal nove niti."), kStyleOk, kLogTitle);
    return;
  }
  Allgemein::PlayCue(Allgemein::CuePath(QStringLiteral("6.wav")));
  logFileName_ = QFileInfo(choice.path).fileName();
  logIntervalMs_ = choice.intervalMs;
  logTaken_ = 0;
  logLate_ = 0;
  logWorstLateMs_ = 0.0;
  saveFolder_ = QFileInfo(choice.path).absolutePath();

  // The rolling plot: one column a sample, the newest at the right.
  auto shownLog = std::make_unique<LogShown>();
  shownLog->intervalMs = choice.intervalMs;
  shownLog->live = true;
  ShowLog(std::move(shownLog));
  log_->wholeLog = false;
  {
    const QSignalBlocker zoomQuiet(HScroll2);
    HScroll2->setValue(0);
  }
  log_->view.perColumn = log_->zoomSteps.front();
  SetLogPositionBar();
  RedrawTrace();

  Command1->setText(QStringLiteral("Ustavi"));
  EnableStopKey(true);
  ShowLogTitle(false);
}

void MainForm::StopLog() {
  if (!LogRunning()) return;
  // Its end is told through LogEnded, before this returns.
  logRun_->Stop();
}

void MainForm::LogSamplesCame(const LogSamples& samples) {
  logTaken_ += static_cast<std::int64_t>(samples.values.size());
  logLate_ = samples.lateSamples;
  logWorstLateMs_ = samples.worstLateMs;
  if (unloaded_) return;
  if (log_ && log_->live) {
    LogShown& log = *log_;
    const std::int64_t before = log.summary.Size();
    const bool atEnd = log.view.end >= before;
    for (const std::uint8_t value : samples.values) log.summary.Add(value);
    FollowLiveLog(atEnd);
    if (!logRedraw_->isActive()) logRedraw_->start();
  }
  ShowLogTitle(false);
}

void MainForm::FollowLiveLog(bool atEnd) {
  LogShown& log = *log_;
  const std::int64_t samples = log.summary.Size();
  log.zoomSteps = scope::LogZoomSteps(samples);
  if (log.wholeLog) {
    log.view.perColumn = log.zoomSteps.back();
  } else {
    // The steps below the whole log stay as the log grows; the column's samples with them.
    const auto step = std::lower_bound(log.zoomSteps.begin(), log.zoomSteps.end(), log.view.perColumn);
    log.view.perColumn = step == log.zoomSteps.end() ? log.zoomSteps.back() : *step;
  }
  log.barUnit = std::max<std::int64_t>(1, samples / INT_MAX + 1);
  const scope::LogEnds ends = scope::LogViewEnds(samples, log.view.perColumn);
  log.view.end = atEnd ? ends.last : std::clamp(log.view.end, ends.first, ends.last);
  {
    const QSignalBlocker zoomQuiet(HScroll2);
    HScroll2->setRange(0, static_cast<int>(log.zoomSteps.size()) - 1);
    const auto index = std::find(log.zoomSteps.begin(), log.zoomSteps.end(), log.view.perColumn) - log.zoomSteps.begin();
    HScroll2->setValue(static_cast<int>(index));
  }
  SetLogPositionBar();
}

void MainForm::LogEnded(const LogEnd& end) {
  logTaken_ = end.outcome.taken;
  logLate_ = end.outcome.lateSamples;
  logWorstLateMs_ = end.outcome.worstLateMs;
  // At the program's end (a lost display above all) no window call is made any more.
  if (unloaded_) return;
  Command1->setText(QStringLiteral("Start"));
  EnableStopKey(RepeatRunning());
  if (log_ && log_->live) {
    log_->live = false;
    logRedraw_->stop();
    RedrawTrace();
  }
  ShowLogTitle(true);
  const QString shown = logFileName_;
  if (end.writeFault) {
    const QString why = end.writeFault->removed ? QStringLiteral("datoteka ali njena mapa je bila odstranjena")
                                                : WriteFaultText(end.writeFault->error);
    Say(QStringLiteral("Beleženje se je ustavilo, ker datoteke %1 ni bilo več mogoče pisati: %2.\n\nV njej je "
                       "ostalo vse, kar je bilo zapisano do tedaj (%3 vzorcev).")
            .arg(shown, why, Whole(end.outcome.taken)),
        kStyleOk, kLogTitle);
  } else if (end.fault) {
    Say(QStringLiteral("Beleženje se je ustavilo, ker se vrata niso odzvala. Kar je bilo zapisano v %1, je ostalo.")
            .arg(shown),
        kStyleOk, kLogTitle);
  }
}

void MainForm::ShowLogTitle(bool over) {
  // "Valomer — beleženje: 1234 vzorcev po 10 ms, 3/1234 vzorcev pozno, najslabše 2,1 ms, log.csv":
  // the figures first, so that a title bar that has to cut it still shows them.
  QString title = kApplicationTitle + QStringLiteral(" \u2014 ") +
                  (over ? QStringLiteral("beleženje končano") : QStringLiteral("beleženje")) +
                  QStringLiteral(": %1 vzorcev po %2 ms").arg(Whole(logTaken_), Whole(logIntervalMs_));
  const QString late = LateTitle(Clamped(logLate_), Clamped(logTaken_), logWorstLateMs_);
  if (!late.isEmpty()) title += QStringLiteral(", ") + late;
  setWindowTitle(title + QStringLiteral(", ") + logFileName_);
}

void MainForm::EnableStopKey(bool on) {
  if (stopKey_ == nullptr) {
    // Esc stops a run or a log wherever the focus is in the window; it is on during one only.
    stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stopKey_, &QShortcut::activated, this, [this] {
      StopRepeat();
      StopLog();
    });
  }
  stopKey_->setEnabled(on);
}

}  // namespace valomer::window
