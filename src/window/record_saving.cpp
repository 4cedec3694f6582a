// Keeping a record: the plot area's context menu saves the last record as CSV, the picture as
// PNG, or puts the picture on the clipboard. The panel itself is unchanged; the menu is reached
// with the right mouse button (or the menu key) on the plot area.
//
// A save is whole or nothing: the file is written beside its target under a temporary name
// and renamed over it only once every byte is down, so a full disk, a missing folder or a
// missing right leaves at most the earlier file of that name, never a half-written one.

#include <QAction>
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <sstream>
#include <string>

#include "main_form.h"
#include "operator_seam.h"
#include "plot_area.h"
#include "record.h"
#include "time_bases.h"

namespace valomer::window {

namespace {

// The first line of every CSV names the program that wrote it.
const std::string kProgram = std::string("Valomer ") + VALOMER_VERSION;

// "valomer-20261213-140512.csv": when the record was taken, in local time, so that a series of
// saves sorts by time and a save names its own record.
QString SuggestedName(std::chrono::system_clock::time_point takenAt, const QString& suffix) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(takenAt.time_since_epoch());
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms.count());
  return QStringLiteral("valomer-%1.%2").arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
}

// Where the first save is offered: the documents folder, or the home folder without one.
QString FirstSaveFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Writes all of `content`, however many calls it takes: a write may take only part (the last
// room on the disk, a file-size limit), and only the call after it says why it stopped.
bool WriteAll(QIODevice& file, const QByteArray& content) {
  qsizetype done = 0;
  while (done < content.size()) {
    const qint64 written = file.write(content.constData() + done, content.size() - done);
    if (written <= 0) return false;
    done += static_cast<qsizetype>(written);
  }
  return true;
}

}  // namespace

void MainForm::CreatePlotMenu() {
  saveCsv_ = new QAction(QStringLiteral("Shrani meritev (CSV) …"), Picture1);
  savePng_ = new QAction(QStringLiteral("Shrani sliko (PNG) …"), Picture1);
  copyPicture_ = new QAction(QStringLiteral("Kopiraj sliko"), Picture1);
  measurements_ = new QAction(QStringLiteral("Meritve …"), Picture1);
  // Before the first record there is nothing to keep: the store holds zeros and the picture
  // shows no measurement, so copying it would be as misleading as saving it.
  for (QAction* action : {saveCsv_, savePng_, copyPicture_, measurements_}) {
    action->setEnabled(false);
    Picture1->addAction(action);
  }
  // Opening one needs no record before it.
  openCsv_ = new QAction(QStringLiteral("Odpri meritev (CSV) …"), Picture1);
  Picture1->addAction(openCsv_);
  Picture1->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(saveCsv_, &QAction::triggered, this, [this] { SaveRecordCsv(); });
  connect(savePng_, &QAction::triggered, this, [this] { SavePicturePng(); });
  connect(copyPicture_, &QAction::triggered, this, [this] { CopyPicture(); });
  connect(measurements_, &QAction::triggered, this, [this] { ShowMeasurements(); });
  connect(openCsv_, &QAction::triggered, this, [this] { OpenRecordCsv(); });
  Picture1->WatchPointer([this](std::optional<QPoint> at) { PointerOverPlot(at); });
  saveFolder_ = FirstSaveFolder();
}

void MainForm::KeepCaptureFacts(std::chrono::system_clock::time_point takenAt,
                                const scope::ScheduleOutcome& outcome) {
  // The record length names the time base it was taken at.
  const auto base = std::find_if(scope::kTimeBases.begin(), scope::kTimeBases.end(),
                                 [this](const scope::TimeBase& entry) { return entry.recordLength == SampleCount; });
  const int msPerDivision = base != scope::kTimeBases.end() ? 10 * base->zoom : 0;
  // The trigger it was taken on (the time-out is no part of the record).
  const scope::Trigger trigger = trigger_.On() ? scope::Trigger{trigger_.edge, trigger_.level, 0.0} : scope::Trigger{};
  lastCapture_ = CaptureFacts{takenAt, portInUse_, msPerDivision, outcome, trigger};
  for (QAction* action : {saveCsv_, savePng_, copyPicture_, measurements_}) action->setEnabled(true);
}

std::optional<scope::Record> MainForm::LastRecord() const {
  if (!lastCapture_) return std::nullopt;
  scope::Record record;
  // The samples the capture stored: all SampleCount of them, unless a stop request (the program
  // being ended) cut it short, and then the rest is an older record's.
  const auto count = static_cast<std::ptrdiff_t>(std::clamp(lastCapture_->outcome.taken, 0, kStoreSize - 1));
  record.samples.assign(Samples.begin() + 1, Samples.begin() + 1 + count);
  if (lastCapture_->startsKnown) record.startsMs.assign(startsMs_.begin() + 1, startsMs_.begin() + 1 + count);
  record.msPerDivision = lastCapture_->msPerDivision;
  record.port = lastCapture_->port;
  record.takenAt = lastCapture_->takenAt;
  record.lateSamples = lastCapture_->outcome.lateSamples;
  record.worstLateMs = lastCapture_->outcome.worstLateMs;
  record.trigger = lastCapture_->trigger;
  return record;
}

void MainForm::SaveRecordCsv() {
  const std::optional<scope::Record> record = LastRecord();
  if (!record) return;
  std::ostringstream text;
  scope::WriteCsv(text, *record, kProgram);
  const std::string csv = text.str();
  SaveToFile(QStringLiteral("Shrani meritev"), SuggestedName(record->takenAt, QStringLiteral("csv")),
             QStringLiteral("Meritve CSV (*.csv);;Vse datoteke (*)"),
             QByteArray(csv.data(), static_cast<qsizetype>(csv.size())));
}

void MainForm::SavePicturePng() {
  if (!lastCapture_) return;
  // Taken now, before the dialog covers anything: the picture the operator asked to save.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  Picture1->Picture().save(&buffer, "PNG");
  SaveToFile(QStringLiteral("Shrani sliko"), SuggestedName(lastCapture_->takenAt, QStringLiteral("png")),
             QStringLiteral("Slike PNG (*.png);;Vse datoteke (*)"), png);
}

void MainForm::CopyPicture() {
  if (!lastCapture_) return;
  QGuiApplication::clipboard()->setImage(Picture1->Picture());
}

void MainForm::SaveToFile(const QString& title, const QString& suggestedName, const QString& filter,
                          const QByteArray& content) {
  const QString path =
      CurrentOperatorSeam().AskSaveFileName(title, QDir(saveFolder_).filePath(suggestedName), filter);
  if (path.isEmpty()) return;  // cancelled
  // QSaveFile writes into a temporary file in the target's folder and renames it over the
  // target in commit(); a QSaveFile that goes without being committed removes its temporary
  // file, and an earlier file of that name stays as it was. The rename within one folder is
  // atomic, so no reader ever sees half a file either. Unbuffered, so that every write's
  // outcome is known here: with Qt's own buffer the last bytes go out in commit(), which
  // takes a short write there for success and renames a cut-off file into place.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && WriteAll(file, content) && file.commit()) {
    saveFolder_ = QFileInfo(path).absolutePath();
    return;
  }
  const QString reason = file.errorString();
  file.cancelWriting();
  Say(QStringLiteral("Datoteke ni bilo mogoče shraniti:\n%1\n\n%2")
          .arg(QDir::toNativeSeparators(path), reason.isEmpty() ? QStringLiteral("neznana napaka") : reason),
      kStyleOk);
}

}  // namespace valomer::window
