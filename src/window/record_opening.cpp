// Opening a saved record: the plot area's context menu reads a CSV that the window or the
// recorder wrote and shows it as the capture that took it did. The store takes its samples,
// its time base's button goes down and the bars and the zoom follow as after a click on it, so
// the picture is the one drawn when it was taken; what the file tells about it (port, time,
// lateness, trigger) becomes the last record's, so it can be saved, measured and pictured
// again. The title names the file and when it was taken, until the next capture.
//
// A file that is no whole record is refused in a box naming the line and why; the store, the
// record length, the title and the picture stay as they were. Only a regular file is read, and
// nothing on the way waits (record_file.h): a FIFO or a device is refused in the same box.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <variant>

#include "csv_refusal.h"
#include "log_view.h"
#include "main_form.h"
#include "operator_seam.h"
#include "plot_menu.h"
#include "record_file.h"
#include "record.h"
#include "shown_numbers.h"
#include "time_bases.h"

namespace valomer::window {

namespace {

const QString kOpenTitle = QStringLiteral("Odpri meritev");

// The largest record at 200 ms/div is under 400 KB; a file many times that is no record, and
// the reader refuses it at the first sample too many long before this much has been read.
constexpr qint64 kMostRead = 16 * 1024 * 1024;

}  // namespace

void MainForm::OpenRecordCsv() {
  const QString path = CurrentOperatorSeam().AskOpenFileName(kOpenTitle, saveFolder_,
                                                             QStringLiteral("Meritve CSV (*.csv);;Vse datoteke (*)"));
  if (path.isEmpty()) return;  // cancelled
  if (FileStartsAsLog(path)) {
    OpenLog(path);
    return;
  }
  const QString shown = QDir::toNativeSeparators(path);
  const std::variant<QByteArray, FileRefusal> file = ReadRegularFile(path, kMostRead);
  if (const auto* refusal = std::get_if<FileRefusal>(&file)) {
    if (refusal->notAFile) {
      Say(QStringLiteral("Datoteka %1 ni meritev Valomerja: to ni navadna datoteka, temveč %2.")
              .arg(shown, refusal->reason),
          kStyleOk, kOpenTitle);
    } else {
      Say(QStringLiteral("Datoteke ni bilo mogoče odpreti:\n%1\n\n%2").arg(shown, refusal->reason), kStyleOk,
          kOpenTitle);
    }
    return;
  }
  const QByteArray& bytes = std::get<QByteArray>(file);
  std::istringstream text(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  std::variant<scope::Record, scope::CsvRefusal> read = scope::ReadCsvChecked(text);
  if (const auto* refusal = std::get_if<scope::CsvRefusal>(&read)) {
    Say(QStringLiteral("Datoteka %1 ni meritev Valomerja: vrstica %2: %3")
            .arg(shown, Whole(static_cast<long long>(refusal->line)), CsvRefusalReason(*refusal)),
        kStyleOk, kOpenTitle);
    return;
  }
  const scope::Record& record = std::get<scope::Record>(read);
  // The reader has held it to one of the five time bases and that base's length.
  const std::optional<int> index = scope::TimeBaseIndexAt(record.msPerDivision);
  if (!index) return;

  LeaveLog();
  const auto count = static_cast<std::ptrdiff_t>(record.samples.size());
  std::copy(record.samples.begin(), record.samples.end(), Samples.begin() + 1);
  const bool startsKnown = record.startsMs.size() == record.samples.size();
  if (startsKnown) std::copy(record.startsMs.begin(), record.startsMs.end(), startsMs_.begin() + 1);
  SampleCount = static_cast<std::int16_t>(count);
  lastCapture_ = LastCapture{scope::FactsOf(record), startsKnown, std::nullopt};
  plotMenu_->EnableRecordEntries();
  saveFolder_ = QFileInfo(path).absolutePath();

  // "Valomer — r.csv, 13. 12. 2026 14:05:12": when it was taken, in local time.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.takenAt.time_since_epoch());
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms.count());
  setWindowTitle(kApplicationTitle + QStringLiteral(" \u2014 ") + QFileInfo(path).fileName() + QStringLiteral(", ") +
                 when.toString(QStringLiteral("d. M. yyyy HH:mm:ss")));

  // Its time base's button, and the bars and the zoom as its click sets them before a capture;
  // its redraw draws the record.
  TimeBaseButtons()[static_cast<std::size_t>(*index - 1)]->setChecked(true);
  Option_Click(*index);
}

}  // namespace valomer::window
