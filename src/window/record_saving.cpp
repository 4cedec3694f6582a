// Keeping a record: the plot area's context menu (PlotMenu) saves the last record as CSV, the
// picture as PNG, or puts the picture on the clipboard. The panel itself is unchanged; the menu
// is reached with the right mouse button (or the menu key) on the plot area.
//
// A save is whole or nothing: the file is written beside its target under a temporary name
// and renamed over it only once every byte is down, so a full disk, a missing folder or a
// missing right leaves at most the earlier file of that name, never a half-written one.

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <span>
#include <sstream>
#include <string>

#include "main_form.h"
#include "module2.h"
#include "operator_seam.h"
#include "plot_area.h"
#include "plot_menu.h"
#include "record.h"
#include "save_failure.h"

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

QString MainForm::FirstSaveFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void MainForm::KeepCaptureFacts(std::chrono::system_clock::time_point takenAt, int msPerDivision,
                                const scope::ScheduleOutcome& outcome, const scope::Trigger& trigger,
                                timing::RealtimeOutcome realtime) {
  LeaveLog();
  lastCapture_ = LastCapture{{takenAt, portInUse_, msPerDivision, outcome, trigger}, true, realtime};
  plotMenu_->EnableRecordEntries();
}

std::optional<scope::Record> MainForm::LastRecord() const {
  if (!lastCapture_) return std::nullopt;
  // The samples the capture stored: all SampleCount of them, unless a stop request (the program
  // being ended) cut it short, and then the rest is an older record's.
  std::span<const double> starts;
  if (lastCapture_->startsKnown) starts = startsMs_;
  return scope::BuildRecord(Samples, starts, lastCapture_->facts);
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
  if (!lastCapture_ && !log_) return;
  // Taken now, before the dialog covers anything: the picture the operator asked to save.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  Picture1->Picture().save(&buffer, "PNG");
  // A log's picture is named for when it is saved.
  const auto takenAt = lastCapture_ && !log_ ? lastCapture_->facts.takenAt : std::chrono::system_clock::now();
  SaveToFile(QStringLiteral("Shrani sliko"), SuggestedName(takenAt, QStringLiteral("png")),
             QStringLiteral("Slike PNG (*.png);;Vse datoteke (*)"), png);
}

void MainForm::CopyPicture() {
  if (!lastCapture_ && !log_) return;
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
  const QString reason = SaveFailure(file, path);
  file.cancelWriting();
  Say(QStringLiteral("Datoteke ni bilo mogoče shraniti:\n%1\n\n%2").arg(QDir::toNativeSeparators(path), reason),
      kStyleOk);
}

}  // namespace valomer::window
