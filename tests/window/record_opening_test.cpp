// Opening a saved record from the plot area's context menu: a record saved and opened again
// draws the picture it was taken with, at its own time base, and names its file in the title
// until the next capture; a file that is no record is refused in a box and changes nothing.

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <array>
#include <memory>
#include <optional>

#include "main_form_access.h"
#include "plot_area.h"
#include "record.h"
#include "saving_rig.h"

using valomer::testing::Entry;
using valomer::testing::SavingRig;
using Access = valomer::testing::MainFormAccess;

namespace {

QByteArray Png(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG");
  return png;
}

}  // namespace

class RecordOpeningTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SavingRig> rig_;
  std::unique_ptr<QTemporaryDir> dir_;

  valomer::window::MainForm& Form() { return rig_->Form(); }
  // What the plot area's inner drawing area shows on screen, as PNG.
  QByteArray OnScreen() { return Png(Form().Picture1->Inner()->grab().toImage()); }
  std::array<QPushButton*, 5> Buttons() {
    return {Form().Option1, Form().Option2, Form().Option3, Form().Option4, Form().Option5};
  }
  int CheckedButton() {
    const auto buttons = Buttons();
    for (int i = 0; i < 5; ++i) {
      if (buttons[static_cast<std::size_t>(i)]->isChecked()) return i + 1;
    }
    return 0;
  }
  QString Write(const QString& name, const QByteArray& content) {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
    return path;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    rig_ = std::make_unique<SavingRig>("/nonexistent/valomer-test/COM1", "sim:wave=sine,freq=7,noise=3");
  }
  void cleanup() {
    rig_.reset();
    dir_.reset();
  }

  // Saved, overdrawn by a record at another time base, and opened again: the same picture to
  // the pixel (as PNG), its time base's button down, the same record to save again, and the
  // title naming the file and when it was taken until the next capture replaces it. Files and
  // folders named as users name them (Tomaž, Иван) are saved and opened under those names.
  void opensWhatWasSaved_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("other");
    QTest::addColumn<QString>("name");
    QTest::newRow("200 ms/div") << 1 << 5 << QStringLiteral("r.csv");
    QTest::newRow("50 ms/div") << 3 << 1 << QStringLiteral("Tomaž/ž.csv");
    QTest::newRow("10 ms/div") << 5 << 2 << QStringLiteral("Иван/Иван.csv");
  }
  void opensWhatWasSaved() {
    QFETCH(int, button);
    QFETCH(int, other);
    QFETCH(QString, name);
    const QString fileName = QFileInfo(name).fileName();
    QVERIFY(QDir(dir_->path()).mkpath(QFileInfo(name).path()));
    rig_->TakeRecord(button);
    const QByteArray taken = OnScreen();
    const std::optional<valomer::scope::Record> record = Form().LastRecord();
    QVERIFY(record.has_value());
    const QString path = dir_->filePath(name);
    rig_->Seam().saveAnswer = path;
    rig_->Action(Entry::SaveCsv)->trigger();
    QVERIFY(QFile::exists(path));

    rig_->TakeRecord(other);
    QVERIFY(OnScreen() != taken);
    const QString titleBefore = Form().windowTitle();
    QVERIFY(!titleBefore.contains(fileName));

    rig_->Seam().openAnswer = path;
    rig_->Action(Entry::OpenCsv)->trigger();
    QVERIFY2(rig_->Seam().boxes.empty(), qPrintable(rig_->Seam().boxes.empty() ? QString() : rig_->Seam().boxes[0].prompt));
    QCOMPARE(rig_->Seam().openQuestions.size(), std::size_t{1});
    QCOMPARE(rig_->Seam().openQuestions[0].title, QStringLiteral("Odpri meritev"));
    QCOMPARE(CheckedButton(), button);
    QCOMPARE(Access::SampleCount(Form()), static_cast<std::int16_t>(record->samples.size()));
    QCOMPARE(Access::ViewStart(Form()), std::int16_t{0});
    QVERIFY2(OnScreen() == taken, "the picture drawn when the record was taken");
    const std::optional<valomer::scope::Record> again = Form().LastRecord();
    QVERIFY(again.has_value());
    QVERIFY(again->samples == record->samples);
    QVERIFY(again->startsMs.size() == record->startsMs.size());
    QCOMPARE(again->msPerDivision, record->msPerDivision);
    QCOMPARE(again->port, record->port);
    QVERIFY(again->takenAt == std::chrono::time_point_cast<std::chrono::seconds>(record->takenAt));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(again->takenAt.time_since_epoch());
    QCOMPARE(Form().windowTitle(),
             QStringLiteral("Valomer \u2014 ") + fileName + QStringLiteral(", ") +
                 QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("d. M. yyyy HH:mm:ss")));

    rig_->TakeRecord(button);
    QVERIFY(!Form().windowTitle().contains(fileName));
  }

  // A file that is no whole record: a box naming the file, the line and why, and the store,
  // the record length, the time base, the title and the picture as they were.
  void refusesWhatIsNoRecord_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("says");
    QByteArray outOfRange = "# Valomer 1.0.0 record\n# taken: 2026-12-13T14:05:12Z\n# port: COM2\n"
                            "# time base: 10 ms/div\n# sample spacing: 0.2 ms\n# samples: 550\n"
                            "# late samples: 0\n# worst lateness: 0.004 ms\ntime_ms,value\n0.0,1\n0.2,2\n0.4,300\n";
    QTest::newRow("a value out of range") << outOfRange << QStringLiteral("vrstica 12: vrednost 300 ni med 0 in 255.");
    QTest::newRow("another CSV") << QByteArray("name,age\nAna,31\n") << QStringLiteral("vrstica 1: namesto glave");
    QByteArray truncated = outOfRange;
    truncated.replace("0.4,300\n", "0.4,3\n");
    QTest::newRow("truncated") << truncated
                               << QStringLiteral("vrstica 13: datoteka se konča po 3 vzorcih; meritev pri 10 ms/div "
                                                 "jih ima 550.");
  }
  void refusesWhatIsNoRecord() {
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    rig_->TakeRecord(2);
    const QByteArray picture = OnScreen();
    const auto store = Access::Samples(Form());
    const std::int16_t count = Access::SampleCount(Form());
    const QString title = Form().windowTitle();
    const auto record = Form().LastRecord();
    const QString path = Write(QStringLiteral("bad.csv"), content);
    QVERIFY(!path.isEmpty());

    rig_->Seam().openAnswer = path;
    rig_->Action(Entry::OpenCsv)->trigger();
    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{1});
    const auto& box = rig_->Seam().boxes[0];
    QCOMPARE(box.title, std::optional<QString>(QStringLiteral("Odpri meritev")));
    QVERIFY2(box.prompt.startsWith(QStringLiteral("Datoteka ") + QDir::toNativeSeparators(path) +
                                   QStringLiteral(" ni meritev Valomerja: ")),
             qPrintable(box.prompt));
    QVERIFY2(box.prompt.contains(says), qPrintable(box.prompt));
    QVERIFY(Access::Samples(Form()) == store);
    QCOMPARE(Access::SampleCount(Form()), count);
    QCOMPARE(Form().windowTitle(), title);
    QCOMPARE(CheckedButton(), 2);
    QVERIFY(OnScreen() == picture);
    QVERIFY(Form().LastRecord()->samples == record->samples);
  }

  // Cancelled, or before any record: nothing is read and nothing changes; the entry is on
  // from the start.
  void cancelledChangesNothing() {
    QVERIFY(rig_->Action(Entry::OpenCsv)->isEnabled());
    const QByteArray picture = OnScreen();
    rig_->Seam().openAnswer.clear();
    rig_->Action(Entry::OpenCsv)->trigger();
    QCOMPARE(rig_->Seam().openQuestions.size(), std::size_t{1});
    QVERIFY(rig_->Seam().boxes.empty());
    QVERIFY(!Form().LastRecord().has_value());
    QVERIFY(OnScreen() == picture);
  }
};

QTEST_MAIN(RecordOpeningTest)
#include "record_opening_test.moc"
