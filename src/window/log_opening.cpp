// Opening a log: "Odpri meritev (CSV) …" on a file whose first line names a log. The file is read
// a piece at a time into the log's summary (log_view.h), so that a day's log, hundreds of MB of
// text, costs the window a few tens of MB; nothing of it is kept but what is drawn. It is shown
// as the whole log in one plot, its newest sample at the right, the bars over all of it; the
// title names the file, when it was started, its samples and interval, and what the file's
// end tells: the lateness the last line gives, that the last line was cut and kept out (a log
// that was killed or lost its power), or that it has no last line.
//
// What is no log is refused in a box naming the line and why, as a record is; the window stays
// as it was. Only a regular file is read (record_file.h).

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <memory>
#include <string_view>
#include <variant>

#include "csv_refusal.h"
#include "late_record.h"
#include "log_file.h"
#include "log_view.h"
#include "main_form.h"
#include "operator_seam.h"
#include "record_file.h"

namespace valomer::window {

namespace {

const QString kOpenTitle = QStringLiteral("Odpri meritev");

// The wait cursor while a long file is read; the event loop is not entered meanwhile.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QString LocalTime(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("d. M. yyyy HH:mm:ss"));
}

}  // namespace

bool FileStartsAsLog(const QString& path) {
  const std::variant<QByteArray, FileRefusal> start = ReadRegularFile(path, 4096);
  const auto* bytes = std::get_if<QByteArray>(&start);
  return bytes != nullptr && scope::StartsAsLog(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
}

void MainForm::OpenLog(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  auto log = std::make_unique<LogShown>();
  // A line is 20 bytes or more: room for the file's samples at most, so that the summary does
  // not grow by doubling past what it needs.
  log->summary.Reserve(QFileInfo(path).size() / 20);
  scope::LogReader reader([summary = &log->summary](int value, double) { summary->Add(value); });
  std::optional<FileRefusal> refusal;
  std::variant<scope::LogFacts, scope::CsvRefusal> read;
  {
    const WaitCursor waiting;
    refusal = ReadRegularFileInPieces(path, [&reader](std::string_view piece) { return reader.Feed(piece); });
    if (!refusal) read = reader.Finish();
  }
  if (refusal) {
    Say(QStringLiteral("Datoteke ni bilo mogoče odpreti:\n%1\n\n%2").arg(shown, refusal->reason), kStyleOk, kOpenTitle);
    return;
  }
  if (const auto* wrong = std::get_if<scope::CsvRefusal>(&read)) {
    Say(QStringLiteral("Datoteka %1 ni zapis Valomerja: vrstica %2: %3")
            .arg(shown, QString::number(wrong->line), CsvRefusalReason(*wrong)),
        kStyleOk, kOpenTitle);
    return;
  }
  const scope::LogFacts& facts = std::get<scope::LogFacts>(read);
  if (facts.samples == 0) {
    Say(QStringLiteral("Zapis %1 nima nobenega celega vzorca.").arg(shown), kStyleOk, kOpenTitle);
    return;
  }
  log->intervalMs = facts.intervalMs;
  saveFolder_ = QFileInfo(path).absolutePath();

  // "Valomer — log.csv, 13. 12. 2026 14:05:12, 8640000 vzorcev po 10 ms, …"
  QString title = kApplicationTitle + QStringLiteral(" — ") + QFileInfo(path).fileName() + QStringLiteral(", ") +
                  LocalTime(facts.takenAt) +
                  QStringLiteral(", %1 vzorcev po %2 ms").arg(facts.samples).arg(facts.intervalMs);
  if (facts.lateSamples && *facts.lateSamples > 0) {
    title += QStringLiteral(", ") + LateTitle(static_cast<int>(std::min<std::int64_t>(*facts.lateSamples, INT32_MAX)),
                                              static_cast<int>(std::min<std::int64_t>(facts.samples, INT32_MAX)),
                                              facts.worstLateMs.value_or(0.0));
  }
  if (facts.cutLine != 0) {
    title += QStringLiteral(", zadnja vrstica odrezana in izpuščena");
  } else if (!facts.lateSamples) {
    title += QStringLiteral(", brez zadnje vrstice");
  }
  ShowLog(std::move(log));
  setWindowTitle(title);
  if (facts.cutLine != 0) {
    // The one who opens a log of a run that was cut off learns what is missing.
    Say(QStringLiteral("Zapis %1 se konča sredi vrstice %2: beleženje je bilo prekinjeno. Ta vrstica je "
                       "izpuščena; prebranih je %3 vzorcev do nje.")
            .arg(shown, QString::number(facts.cutLine), QString::number(facts.samples)),
        kStyleOkInformation, kOpenTitle);
  }
}

}  // namespace valomer::window
