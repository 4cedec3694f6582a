// Reading a record in the window: the read-out beside the pointer over the plot area (none
// before the first record, the sample the trace draws in that column, the columns past the
// record, gone when the pointer leaves, never part of the saved picture) and the measurements
// box of the context menu, with the whole record's figures and the visible part's.

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <array>
#include <memory>
#include <random>

#include "capture_doubles.h"
#include "main_form_access.h"
#include "plot_area.h"
#include "saving_rig.h"
#include "signal_spec.h"
#include "trace_geometry.h"

using valomer::testing::Entry;
using valomer::testing::SavingRig;
using Access = valomer::testing::MainFormAccess;

class RecordReadingTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SavingRig> rig_;

  void Start(const QByteArray& com2) {
    rig_.reset();
    rig_ = std::make_unique<SavingRig>("/nonexistent/valomer-test/COM1", com2);
  }
  valomer::window::MainForm& Form() { return rig_->Form(); }
  const QLabel& Readout() { return Form().Picture1->Readout(); }
  // The pointer moved through the window system, as a real one comes, to pixel `at` of the
  // plot's inner area.
  void PointAt(QPoint at) {
    QTest::mouseMove(Form().windowHandle(), Form().Picture1->Inner()->mapTo(&Form(), at));
  }
  void ClickTimeBase(int button) {
    const std::array<QPushButton*, 5> buttons{Form().Option1, Form().Option2, Form().Option3,
                                              Form().Option4, Form().Option5};
    buttons[static_cast<std::size_t>(button - 1)]->click();
  }
  void PointAway() { QTest::mouseMove(Form().windowHandle(), Form().Label1->mapTo(&Form(), QPoint(5, 5))); }
  // The box the measurements entry shows, or an empty text for none.
  QString MeasurementsBox() {
    rig_->Seam().boxes.clear();
    rig_->Action(Entry::Measurements)->trigger();
    if (rig_->Seam().boxes.size() != 1) return {};
    const auto& box = rig_->Seam().boxes.front();
    if (box.style != valomer::window::kStyleOk || box.title != QStringLiteral("Meritve")) return QStringLiteral("?");
    return box.prompt;
  }

 private slots:
  void init() { Start("sim"); }
  void cleanup() { rig_.reset(); }

  // Before the first record the pointer shows nothing, and the box does not open.
  void nothingBeforeTheFirstRecord() {
    PointAt(QPoint(200, 100));
    QVERIFY(!Readout().isVisible());
    QVERIFY(MeasurementsBox().isEmpty());
    QVERIFY(!rig_->Action(Entry::Measurements)->isEnabled());
  }

  // Over the record: the time from its start and the value of the very sample the column
  // draws, at the record's own time base and at a coarser one; the label goes when the pointer
  // leaves the plot area.
  void readsTheSampleDrawnInTheColumn_data() {
    QTest::addColumn<int>("takenAt");   // the time-base button of the record
    QTest::addColumn<int>("viewedAt");  // and of the view
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("time");
    QTest::newRow("10 ms/div, first column") << 5 << 5 << 1 << 120 << "0,0";
    QTest::newRow("10 ms/div, the fifth division") << 5 << 5 << 250 << 120 << "49,8";
    QTest::newRow("10 ms/div, on a reference line") << 5 << 5 << 300 << 208 << "59,8";
    QTest::newRow("10 ms/div, the last pixel") << 5 << 5 << 532 << 250 << "106,2";
    QTest::newRow("200 ms/div, first column") << 1 << 1 << 1 << 5 << "3,8";
    QTest::newRow("200 ms/div, the first division") << 1 << 1 << 50 << 120 << "199,8";
    QTest::newRow("10 ms/div viewed at 20 ms/div") << 5 << 4 << 100 << 120 << "39,8";
  }
  void readsTheSampleDrawnInTheColumn() {
    QFETCH(int, takenAt);
    QFETCH(int, viewedAt);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, time);
    rig_->TakeRecord(takenAt);
    if (viewedAt != takenAt) ClickTimeBase(viewedAt);
    // A reference line is a shape over the drawing; the pointer on it still reads.
    PointAt(QPoint(x, y));
    QVERIFY(Readout().isVisible());
    const std::int64_t index = valomer::scope::ColumnReadIndex(Access::Zoom(Form()), Access::ViewStart(Form()),
                                                               x, Access::Samples(Form()).size());
    const int value = Access::Samples(Form())[static_cast<std::size_t>(index)];
    QCOMPARE(Readout().text(), QStringLiteral("t = %1 ms\nvrednost: %2").arg(time).arg(value));
    // Beside the pointer, within the plot area.
    const QRect inner(Form().Picture1->Inner()->geometry());
    QVERIFY(inner.contains(Readout().geometry()));
    QVERIFY(!Readout().geometry().contains(Form().Picture1->Inner()->mapTo(Form().Picture1, QPoint(x, y))));

    PointAway();
    QVERIFY(!Readout().isVisible());
  }

  // Over the columns past the record (an older, longer record's samples are drawn there) the
  // label says so; at a fine zoom from the store's start, the first columns read index 0,
  // before the record.
  void saysWhereThereIsNoSampleOfTheRecord() {
    rig_->TakeRecord(1);  // 11000 samples
    rig_->TakeRecord(5);  // then 550
    ClickTimeBase(1);
    PointAt(QPoint(100, 120));  // index 2000
    QVERIFY(Readout().isVisible());
    QCOMPARE(Readout().text(), QStringLiteral("za koncem meritve"));
    PointAt(QPoint(27, 120));  // index 540
    QVERIFY(Readout().text().startsWith(QStringLiteral("t = 107,8 ms\n")));

    Form().HScroll2->setValue(1);  // zoom 0.1: columns 1 to 4 read index 0
    PointAt(QPoint(3, 120));
    QCOMPARE(Readout().text(), QStringLiteral("pred začetkom meritve"));
    PointAt(QPoint(20, 120));
    QCOMPARE(Readout().text(), QStringLiteral("t = 0,2 ms\nvrednost: %1").arg(Access::Samples(Form())[2]));
  }

  // A new record under a pointer that stays: the read-out shows the new one's sample.
  void followsANewRecordUnderAStillPointer() {
    rig_->TakeRecord(5);
    PointAt(QPoint(40, 120));
    Access::Samples(Form())[40] = 201;
    Form().RedrawTrace();
    QCOMPARE(Readout().text(), QStringLiteral("t = 7,8 ms\nvrednost: 201"));
  }

  // The read-out lies over the plot, not in it: the picture that is saved or copied is the
  // same with it shown.
  void isNoPartOfThePicture() {
    rig_->TakeRecord(5);
    const QImage without = Form().Picture1->Picture();
    PointAt(QPoint(200, 100));
    QVERIFY(Readout().isVisible());
    QCOMPARE(Form().Picture1->Picture(), without);
  }

  // The figures of a dc record at 10 ms/div, the whole text: the visible part is the 532
  // columns the plot shows of its 550 samples.
  void measurementsOfADcRecord() {
    Start("sim:wave=dc,offset=77");
    {
      // In exact virtual time: a record that a busy machine made late ends with its account.
      valomer::testing::VirtualCounter onTime;
      rig_->TakeRecord(5);
    }
    const QString figures = QStringLiteral(
        "število vzorcev: %1\nnajmanj: 77\nnajveč: 77\nod vrha do vrha: 0\npovprečje: 77,0\n"
        "efektivna vrednost okoli povprečja: 0,0\nperioda: —\nfrekvenca: —");
    QCOMPARE(MeasurementsBox(), QStringLiteral("Cela meritev (0,0–109,8 ms):\n") + figures.arg(550) +
                                    QStringLiteral("\n\nVidni del (0,0–106,2 ms):\n") + figures.arg(532));
  }

  // The 5 Hz sine of the simulated module at 200 ms/div: 5,00 Hz for the record and for the
  // part in view; the view moved wholly past a shorter record has no figures of its own. The
  // store holds the signal at its nominal instants (a capture on a busy machine may take its
  // samples late and so draw another wave).
  void measurementsOfASineAndOfAViewPastTheRecord() {
    rig_->TakeRecord(1);
    std::mt19937 random;
    for (int k = 1; k <= 11000; ++k) {
      Access::Samples(Form())[static_cast<std::size_t>(k)] =
          valomer::link::SignalValue(valomer::link::SignalSpec{}, 0.0002 * (k - 1), random);
    }
    const QString box = MeasurementsBox();
    QVERIFY2(box.startsWith(QStringLiteral("Cela meritev (0,0–2199,8 ms):\nštevilo vzorcev: 11000\n")), qPrintable(box));
    QCOMPARE(box.count(QStringLiteral("perioda: 200,00 ms\nfrekvenca: 5,00 Hz")), 2);
    QVERIFY2(box.contains(QStringLiteral("\n\nVidni del (3,8–2127,8 ms):\nštevilo vzorcev: 10621\n")), qPrintable(box));

    {
      valomer::testing::VirtualCounter onTime;  // as above
      rig_->TakeRecord(5);
    }
    ClickTimeBase(1);
    const auto& store = Access::Samples(Form());
    const int lowest = *std::min_element(store.begin() + 20, store.begin() + 551);
    const QString viewed = MeasurementsBox();
    QVERIFY2(viewed.contains(QStringLiteral("\n\nVidni del (3,8–109,8 ms):\nštevilo vzorcev: 531\nnajmanj: %1\n")
                                 .arg(lowest)),
             qPrintable(viewed));
    Form().HScroll1->setValue(1000);  // 1000 + 20 x 1 lies past sample 550
    QVERIFY(MeasurementsBox().endsWith(QStringLiteral("\n\nVidni del: brez vzorcev te meritve")));
  }
};

QTEST_MAIN(RecordReadingTest)
#include "record_reading_test.moc"
