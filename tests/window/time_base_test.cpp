// The five time-base buttons: the state each leaves, and how many redraws the scroll-bar
// cascades of one click cause.

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "allgemein.h"
#include "main_form.h"
#include "main_form_access.h"
#include "picture_model.h"
#include "plot_area.h"
#include "recording_seam.h"

using valomer::testing::FirstDifference;
using Access = valomer::testing::MainFormAccess;
using valomer::window::MainForm;
using valomer::window::ZoomValue;

class TimeBaseTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<valomer::testing::RecordingSeam> seam_;
  std::unique_ptr<MainForm> form_;

  QPushButton* Button(int index) const {
    const std::array<QPushButton*, 5> buttons{form_->Option1, form_->Option2, form_->Option3,
                                              form_->Option4, form_->Option5};
    return buttons[static_cast<std::size_t>(index - 1)];
  }

 private slots:
  void init() {
    seam_ = std::make_unique<valomer::testing::RecordingSeam>();
    form_ = std::make_unique<MainForm>();
    Access::Zoom(*form_) = ZoomValue::Whole(20);
    Access::ViewStart(*form_) = 0;
    // A record with something to see at every index.
    auto& store = Access::Samples(*form_);
    for (std::size_t i = 0; i < store.size(); ++i) store[i] = static_cast<std::int16_t>(i * 7 % 256);
  }
  void cleanup() {
    form_.reset();
    seam_.reset();
  }

  // Whatever the bars and the read-out showed, a click leaves the button's zoom, position-bar
  // range, read-out, the view at the record's start, the zoom bar at 100, and cue 3.
  void stateAfterClick_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("readout");
    QTest::newRow("200ms/div") << 1 << 20 << 1000 << "200";
    QTest::newRow("100ms/div") << 2 << 10 << 5000 << "100";
    QTest::newRow("50ms/div") << 3 << 5 << 8000 << "50";
    QTest::newRow("20ms/div") << 4 << 2 << 10000 << "20";
    QTest::newRow("10ms/div") << 5 << 1 << 10000 << "10";
  }
  void stateAfterClick() {
    QFETCH(int, button);
    QFETCH(int, zoom);
    QFETCH(int, maximum);
    QFETCH(QString, readout);
    form_->HScroll2->setValue(37);
    form_->HScroll1->setValue(900);
    form_->Text1->setText(QStringLiteral("typed"));

    Button(button)->click();

    QVERIFY(Button(button)->isChecked());
    QCOMPARE(Access::Zoom(*form_), ZoomValue::Whole(static_cast<std::int16_t>(zoom)));
    QCOMPARE(form_->HScroll1->maximum(), maximum);
    QCOMPARE(form_->HScroll1->value(), 0);
    QCOMPARE(form_->HScroll2->value(), 100);
    QCOMPARE(form_->Text1->text(), readout);
    QCOMPARE(Access::ViewStart(*form_), std::int16_t{0});
    QCOMPARE(seam_->cues.back(), Allgemein::CuePath(QStringLiteral("3.wav")));

    // The picture that stays is the record at the button's zoom from its start.
    const QImage shown = form_->Picture1->Drawing().copy();
    form_->RedrawTrace();
    const QString difference = FirstDifference(shown, form_->Picture1->Drawing());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  // Each bar that the click moves redraws through its Change handler before the click's own
  // redraw: once with both bars at rest, four times with the zoom bar away from 100 and the
  // position above the new maximum (clamped to it, then set to 0).
  void redrawsPerClick_data() {
    QTest::addColumn<int>("zoomBar");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("redraws");
    QTest::newRow("bars at rest") << 100 << 0 << 1 << 1;
    QTest::newRow("zoom bar away") << 37 << 0 << 1 << 2;
    QTest::newRow("position within the new maximum") << 100 << 900 << 1 << 2;
    QTest::newRow("position above the new maximum") << 100 << 3000 << 1 << 3;
    QTest::newRow("both") << 37 << 3000 << 1 << 4;
    QTest::newRow("both, at 50ms/div") << 37 << 4000 << 3 << 3;
  }
  void redrawsPerClick() {
    QFETCH(int, zoomBar);
    QFETCH(int, position);
    QFETCH(int, button);
    QFETCH(int, redraws);
    form_->HScroll2->setValue(zoomBar);
    form_->HScroll1->setValue(position);
    const int before = form_->RedrawCount();
    form_->Option_Click(button);
    QCOMPARE(form_->RedrawCount() - before, redraws);
  }

  // A far position, then a larger zoom from the zoom bar: the redraws of that state and of the
  // next click's first cascade step (zoom 10 from position 10000) ask for indices far past the
  // store, and the click still ends as any other.
  void clickFromAViewPastTheStore() {
    form_->Option_Click(5);
    form_->HScroll1->setValue(10000);
    QCOMPARE(Access::ViewStart(*form_), std::int16_t{10000});
    form_->HScroll2->setValue(99);
    const int before = form_->RedrawCount();
    form_->Option_Click(3);
    QCOMPARE(form_->RedrawCount() - before, 4);
    QCOMPARE(Access::Zoom(*form_), ZoomValue::Whole(5));
    QCOMPARE(Access::ViewStart(*form_), std::int16_t{0});
    QCOMPARE(form_->HScroll1->maximum(), 8000);
    QCOMPARE(form_->Text1->text(), QStringLiteral("50"));
  }

  // Moving the pointer over the buttons is handled and does nothing.
  void pointerMovesDoNothing() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    const int before = form_->RedrawCount();
    for (int index = 1; index <= 5; ++index) QTest::mouseMove(Button(index));
    QCOMPARE(form_->RedrawCount(), before);
    QCOMPARE(Access::Zoom(*form_), ZoomValue::Whole(20));
    QVERIFY(seam_->cues.empty());
    QVERIFY(form_->Option1->isChecked());
  }
};

QTEST_MAIN(TimeBaseTest)
#include "time_base_test.moc"
