// Keeping a record from the window: the plot area's context menu, its entries before and after
// the first record, the CSV read back against the store, the PNG and the clipboard against
// what the plot area shows, and saves that cannot be written.

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "main_form_access.h"
#include "picture_model.h"
#include "record.h"
#include "saving_rig.h"

using valomer::testing::Entry;
using valomer::testing::FirstDifference;
using valomer::testing::SavingRig;
using valomer::testing::TreeBelow;
using Access = valomer::testing::MainFormAccess;

namespace {

const QStringList kEntries{QStringLiteral("Shrani meritev (CSV) …"), QStringLiteral("Shrani sliko (PNG) …"),
                           QStringLiteral("Kopiraj sliko"), QStringLiteral("Meritve …")};

QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

}  // namespace

Q_DECLARE_METATYPE(Entry)

class RecordSavingTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SavingRig> rig_;
  std::unique_ptr<QTemporaryDir> dir_;

  void Start(const QByteArray& com1, const QByteArray& com2) {
    rig_.reset();
    rig_ = std::make_unique<SavingRig>(com1, com2);
  }
  valomer::window::MainForm& Form() { return rig_->Form(); }
  // What the plot area's inner drawing area shows on screen.
  QImage OnScreen() { return Rgb32(Form().Picture1->Inner()->grab().toImage()); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    Start("/nonexistent/valomer-test/COM1", "sim");
  }
  void cleanup() {
    rig_.reset();
    dir_.reset();
  }

  // The right button on the plot area opens the menu with its entries, off until a record has
  // been taken and on from then on (and the port settings' entry below them).
  void rightButtonOpensTheMenu_data() {
    QTest::addColumn<bool>("recorded");
    QTest::newRow("before the first record") << false;
    QTest::newRow("after a record") << true;
  }
  void rightButtonOpensTheMenu() {
    QFETCH(bool, recorded);
    if (recorded) rig_->TakeRecord(5);

    QStringList shown;
    QTimer::singleShot(0, this, [&shown] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (const QAction* action : menu->actions()) {
        shown << action->text() + (action->isEnabled() ? QStringLiteral(" | on") : QStringLiteral(" | off"));
      }
      menu->close();
    });
    // Through the window system, as a real click comes, so that Qt turns it into the request
    // for a context menu.
    const QPoint inPlot = Form().Picture1->Inner()->mapTo(&Form(), QPoint(200, 100));
    QTest::mouseClick(Form().windowHandle(), Qt::RightButton, {}, inPlot);
    QTRY_VERIFY(!shown.isEmpty());

    QStringList expected;
    for (const QString& text : kEntries) expected << text + (recorded ? " | on" : " | off");
    // Opening a saved record needs none (record_opening_test).
    expected << QStringLiteral("Odpri meritev (CSV) … | on");
    // Nor does taking a log (log_capture_test).
    expected << QStringLiteral("Beleži … | on");
    // Below a separator, the port settings, the trigger and the repeat, which need no record
    // (port_settings_test, trigger_test, repeat_test).
    expected << QStringLiteral(" | on") << QStringLiteral("Vrata COM1 in COM2 … | on")
             << QStringLiteral("Proženje … | on") << QStringLiteral("Ponavljaj meritve | on");
    QCOMPARE(shown, expected);
  }

  // Triggered before any record (from code, as the menu cannot), no entry asks for a file or
  // touches the clipboard.
  void nothingToKeepBeforeTheFirstRecord() {
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    for (const Entry entry : {Entry::SaveCsv, Entry::SavePng, Entry::CopyPicture}) {
      rig_->Action(entry)->trigger();
    }
    QVERIFY(rig_->Seam().saveQuestions.empty());
    QVERIFY(rig_->Seam().boxes.empty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QVERIFY(!Form().LastRecord().has_value());
  }

  // The CSV holds exactly the last record's samples 1..count, read back from the file, with
  // the port that was open, the time base, when it was taken and how late it ran; a shorter
  // record after a longer one leaves the longer one's rest out. A module too slow for the
  // 0.2 ms slots makes the lateness figures something to check.
  void csvHoldsTheLastRecord_data() {
    QTest::addColumn<QByteArray>("com1");
    QTest::addColumn<QByteArray>("com2");
    QTest::addColumn<QString>("port");
    QTest::newRow("COM2, slow module") << QByteArray("/nonexistent/valomer-test/COM1")
                                       << QByteArray("sim:wave=saw,freq=20,latency_us=10") << "COM2";
    QTest::newRow("COM1 when COM2 is missing") << QByteArray("sim:wave=square,freq=30")
                                               << QByteArray("/nonexistent/valomer-test/COM2") << "COM1";
  }
  void csvHoldsTheLastRecord() {
    QFETCH(QByteArray, com1);
    QFETCH(QByteArray, com2);
    QFETCH(QString, port);
    Start(com1, com2);
    rig_->TakeRecord(4);  // 1100 samples
    rig_->TakeRecord(5);  // then 550
    const QString path = dir_->filePath(QStringLiteral("record.csv"));
    rig_->Seam().saveAnswer = path;

    rig_->Action(Entry::SaveCsv)->trigger();

    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{0});
    std::ifstream in(path.toStdString());
    std::string first;
    std::getline(in, first);
    QCOMPARE(QString::fromStdString(first), QStringLiteral("# Valomer " VALOMER_VERSION " record"));
    in.seekg(0);
    const std::optional<valomer::scope::Record> read = valomer::scope::ReadCsv(in);
    QVERIFY(read.has_value());
    const auto& store = Access::Samples(Form());
    QCOMPARE(read->samples, std::vector<std::int16_t>(store.begin() + 1, store.begin() + 551));
    QCOMPARE(read->msPerDivision, 10);
    QCOMPARE(QString::fromStdString(read->port), port);

    const valomer::scope::Record kept = *Form().LastRecord();
    QCOMPARE(read->takenAt, std::chrono::floor<std::chrono::seconds>(kept.takenAt));
    QCOMPARE(read->lateSamples, kept.lateSamples);
    QVERIFY(std::abs(read->worstLateMs - kept.worstLateMs) < 0.0005);
    if (com2.contains("latency_us")) QVERIFY(read->lateSamples > 0);

    // The file dialog was offered a name that tells when the record was taken.
    QCOMPARE(rig_->Seam().saveQuestions.size(), std::size_t{1});
    const auto& question = rig_->Seam().saveQuestions.front();
    const QDateTime taken = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(kept.takenAt.time_since_epoch()).count());
    QCOMPARE(QFileInfo(question.suggestedPath).fileName(),
             "valomer-" + taken.toString(QStringLiteral("yyyyMMdd-HHmmss")) + ".csv");
    QVERIFY(QFileInfo(question.suggestedPath).absoluteDir().exists());
    QVERIFY(question.filter.contains(QStringLiteral("(*.csv)")));
    // The next save is offered where this one went.
    rig_->Seam().saveAnswer.clear();
    rig_->Action(Entry::SavePng)->trigger();
    QCOMPARE(QFileInfo(rig_->Seam().saveQuestions.back().suggestedPath).absolutePath(), dir_->path());
  }

  // The CSV saved from the window is the same bytes whatever the desktop's locale: here under
  // one with a decimal comma (the one the test runs in, or Slovene set here), against the same
  // record written in the C locale. Each sample's line has its slot and when it was taken: on a
  // module too slow for the slots, 550 samples start far past the nominal 109.8 ms.
  void csvIsTheSameBytesInEveryLocale() {
    Start("/nonexistent/valomer-test/COM1", "sim:wave=saw,freq=20,latency_us=10");
    rig_->TakeRecord(5);
    const QString path = dir_->filePath(QStringLiteral("record.csv"));
    rig_->Seam().saveAnswer = path;
    QByteArray saved;
    {
      const valomer::testing::CommaLocale comma;
      if (!comma.Name()) {
        if (!valomer::testing::kCommaLocaleMade) QSKIP(valomer::testing::kCommaLocaleHint);
        QFAIL(valomer::testing::kCommaLocaleHint);
      }
      rig_->Action(Entry::SaveCsv)->trigger();
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      saved = file.readAll();
    }
    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{0});

    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    std::ostringstream text;
    valomer::scope::WriteCsv(text, *Form().LastRecord(), "Valomer " VALOMER_VERSION);
    std::setlocale(LC_ALL, previous.c_str());
    QCOMPARE(saved, QByteArray::fromStdString(text.str()));
    QVERIFY(saved.contains("\ntime_ms,value,started_ms\n0.0,"));
    QVERIFY(saved.contains("\n109.8,"));  // the last slot, however late its sample started

    std::istringstream in(saved.toStdString());
    const std::optional<valomer::scope::Record> read = valomer::scope::ReadCsv(in);
    QVERIFY(read.has_value());
    QCOMPARE(read->samples.size(), std::size_t{550});
    QCOMPARE(read->startsMs.size(), std::size_t{550});
    QVERIFY(std::is_sorted(read->startsMs.begin(), read->startsMs.end()));
    // 26 line calls of 10 us and more per conversion: 0.26 ms a sample at the least.
    QVERIFY2(read->startsMs.back() > 549 * 0.26, qPrintable(QString::number(read->startsMs.back())));
  }

  // The PNG is the plot area's inner drawing area as it is on screen, reference lines included;
  // the copy puts the same picture on the clipboard.
  void pictureIsWhatThePlotAreaShows() {
    rig_->TakeRecord(5);
    Form().HScroll2->setValue(37);  // a view of its own: zoom 3.7
    const QString path = dir_->filePath(QStringLiteral("plot.png"));
    rig_->Seam().saveAnswer = path;

    rig_->Action(Entry::SavePng)->trigger();
    rig_->Action(Entry::CopyPicture)->trigger();

    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{0});
    QVERIFY(rig_->Seam().saveQuestions.front().filter.contains(QStringLiteral("(*.png)")));
    const QImage saved = Rgb32(QImage(path, "PNG"));
    QCOMPARE(saved.size(), QSize(533, 261));
    const QImage screen = OnScreen();
    QString difference = FirstDifference(saved, screen);
    QVERIFY2(difference.isEmpty(), qPrintable("saved vs screen: " + difference));
    QCOMPARE(saved.pixelColor(0, 256), QColor(255, 255, 255));  // Line1(0) lies over the drawing
    difference = FirstDifference(Rgb32(QGuiApplication::clipboard()->image()), screen);
    QVERIFY2(difference.isEmpty(), qPrintable("clipboard vs screen: " + difference));
  }

  // A cancelled dialog writes nothing and says nothing.
  void cancelledSaveLeavesNothing() {
    rig_->TakeRecord(5);
    const QStringList before = TreeBelow(dir_->path());
    for (const Entry entry : {Entry::SaveCsv, Entry::SavePng}) rig_->Action(entry)->trigger();
    QCOMPARE(rig_->Seam().saveQuestions.size(), std::size_t{2});
    QVERIFY(rig_->Seam().boxes.empty());
    QCOMPARE(TreeBelow(dir_->path()), before);
  }

  // A file that cannot be written: one box naming the file and the reason, and nothing left
  // behind, neither the file nor a temporary one.
  void failedSaveSaysWhyAndLeavesNothing_data() {
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("where");
    // The reason in Slovene, as the window speaks; %1 stands for the test's folder.
    QTest::addColumn<QString>("reason");
    for (const auto& [name, entry] : {std::pair{"CSV", Entry::SaveCsv}, std::pair{"PNG", Entry::SavePng}}) {
      QTest::newRow(qPrintable(QStringLiteral("%1, folder missing").arg(name)))
          << entry << "missing/deeper/r" << QStringLiteral("mapa %1/missing/deeper ne obstaja");
      QTest::newRow(qPrintable(QStringLiteral("%1, parent is a file").arg(name)))
          << entry << "plain/r" << QStringLiteral("%1/plain ni mapa, temveč datoteka");
      QTest::newRow(qPrintable(QStringLiteral("%1, name is a folder").arg(name)))
          << entry << "folder" << QStringLiteral("na mestu datoteke je mapa");
    }
  }
  void failedSaveSaysWhyAndLeavesNothing() {
    QFETCH(Entry, entry);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    rig_->TakeRecord(5);
    QFile plain(dir_->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    const QStringList before = TreeBelow(dir_->path());
    const QString path = dir_->filePath(where);
    rig_->Seam().saveAnswer = path;

    rig_->Action(entry)->trigger();

    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{1});
    const auto& box = rig_->Seam().boxes.front();
    const QString head = QStringLiteral("Datoteke ni bilo mogoče shraniti:\n") + QDir::toNativeSeparators(path) + "\n\n";
    QVERIFY2(box.prompt.startsWith(head), qPrintable(box.prompt));
    QVERIFY2(box.prompt.size() > head.size(), "the reason is missing");
    const QString expected = reason.contains(QStringLiteral("%1")) ? reason.arg(dir_->path()) : reason;
    QCOMPARE(box.prompt.mid(head.size()), QDir::toNativeSeparators(expected));
    QCOMPARE(box.style, 0);
    QVERIFY(!box.title.has_value());
    QCOMPARE(TreeBelow(dir_->path()), before);
  }
};

QTEST_MAIN(RecordSavingTest)
#include "record_saving_test.moc"
