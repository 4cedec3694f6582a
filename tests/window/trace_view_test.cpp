// The trace view on the real window: the picture a redraw leaves, the reference lines, and the
// two scroll bars as the operator works them.

#include <QApplication>
#include <QLineEdit>
#include <QWheelEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "main_form.h"
#include "main_form_access.h"
#include "picture_model.h"
#include "plot_area.h"
#include "recording_seam.h"

using valomer::testing::ExpectedPicture;
using Access = valomer::testing::MainFormAccess;
using valomer::testing::FirstDifference;
using valomer::window::MainForm;
using valomer::window::ZoomValue;

namespace {

// A record and the view it is shown at, with the sample value each column must show.
struct Scenario {
  ZoomValue zoom;
  std::int16_t viewStart;
  std::function<std::int16_t(int index)> stored;    // what the store holds at each index
  std::function<int(int column)> shownValue;        // what column 1..551 must show
};

// Samples alternate between 50 and 200 every 400 indices: every 20 columns at zoom 20.
std::int16_t Square(int index) { return (index / 400) % 2 == 0 ? 50 : 200; }

// A different value at every index, 0..255.
std::int16_t Ramp(int index) { return static_cast<std::int16_t>(index * 9 % 256); }

// The thumb where the bar paints it: the bar's own style option (a protected member, reached
// through a pointer to it), asked of its style.
QRect ThumbRect(const QScrollBar& bar) {
  struct Painter : QScrollBar {
    using QScrollBar::initStyleOption;
  };
  QStyleOptionSlider option;
  (bar.*(&Painter::initStyleOption))(&option);
  return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
}

enum class Poke {
  LeftArrow, RightArrow, LeftPage, RightPage,
  KeyLeft, KeyRight, KeyUp, KeyDown, KeyPageUp, KeyPageDown, KeyHome, KeyEnd,
  WheelDown, WheelUp, WheelTowardsLeft, WheelTowardsRight
};

// A turn of the wheel over the thumb; Qt counts a turn down or to the right as negative.
void Wheel(QScrollBar& bar, QPoint angle) {
  const QPointF at(ThumbRect(bar).center());
  QWheelEvent wheel(at, bar.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&bar, &wheel);
}

void PokeBar(QScrollBar& bar, Poke poke) {
  const QRect thumb = ThumbRect(bar);
  const int middle = bar.height() / 2;
  switch (poke) {
    case Poke::LeftArrow: QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(4, middle)); break;
    case Poke::RightArrow: QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - 5, middle)); break;
    case Poke::LeftPage: QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(thumb.left() - 10, middle)); break;
    case Poke::RightPage: QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(thumb.right() + 10, middle)); break;
    case Poke::KeyLeft: QTest::keyClick(&bar, Qt::Key_Left); break;
    case Poke::KeyRight: QTest::keyClick(&bar, Qt::Key_Right); break;
    case Poke::KeyUp: QTest::keyClick(&bar, Qt::Key_Up); break;
    case Poke::KeyDown: QTest::keyClick(&bar, Qt::Key_Down); break;
    case Poke::KeyPageUp: QTest::keyClick(&bar, Qt::Key_PageUp); break;
    case Poke::KeyPageDown: QTest::keyClick(&bar, Qt::Key_PageDown); break;
    case Poke::KeyHome: QTest::keyClick(&bar, Qt::Key_Home); break;
    case Poke::KeyEnd: QTest::keyClick(&bar, Qt::Key_End); break;
    case Poke::WheelDown: Wheel(bar, QPoint(0, -120)); break;
    case Poke::WheelUp: Wheel(bar, QPoint(0, 120)); break;
    case Poke::WheelTowardsLeft: Wheel(bar, QPoint(120, 0)); break;
    case Poke::WheelTowardsRight: Wheel(bar, QPoint(-120, 0)); break;
  }
}

bool IsWheel(Poke poke) {
  return poke == Poke::WheelDown || poke == Poke::WheelUp || poke == Poke::WheelTowardsLeft ||
         poke == Poke::WheelTowardsRight;
}

int Sign(int number) { return (number > 0) - (number < 0); }

}  // namespace

Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(Poke)

class TraceViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<valomer::testing::RecordingSeam> seam_;
  std::unique_ptr<MainForm> form_;

 private slots:
  void init() {
    seam_ = std::make_unique<valomer::testing::RecordingSeam>();
    form_ = std::make_unique<MainForm>();
    // As the start-up leaves them.
    Access::Zoom(*form_) = ZoomValue::Whole(20);
    Access::ViewStart(*form_) = 0;
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    seam_.reset();
  }

  void pictureOfARecord_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("empty store: a flat line on row 256")
        << Scenario{ZoomValue::Whole(20), 0, [](int) { return std::int16_t{0}; }, [](int) { return 0; }};
    QTest::newRow("zoom 20: column n shows sample 20n")
        << Scenario{ZoomValue::Whole(20), 0, Square, [](int n) { return Square(20 * n); }};
    QTest::newRow("zoom 1 from 3900: column n shows sample 3900 + n")
        << Scenario{ZoomValue::Whole(1), 3900, Square, [](int n) { return Square(3900 + n); }};
    QTest::newRow("zoom 0.5: indices 0,1,2,2,2,3,4,4,4,5,...")
        << Scenario{ZoomValue::Real(0.5), 0, Ramp, [](int n) {
                      // n / 2, an exact half going to the even neighbour.
                      const int half = n / 2;
                      return Ramp(n % 2 == 0 || half % 2 == 0 ? half : half + 1);
                    }};
    QTest::newRow("zoom 9.9 from 10000: past index 13000 the level of 0")
        << Scenario{ZoomValue::Real(9.9), 10000, [](int) { return std::int16_t{200}; },
                    [](int n) { return 10000 + n * 9.9 <= 13000.5 ? 200 : 0; }};
  }
  // The whole picture, pixel for pixel: grid, staircase, background, nothing else.
  void pictureOfARecord() {
    QFETCH(Scenario, scenario);
    auto& store = Access::Samples(*form_);
    for (int i = 0; i < MainForm::kStoreSize; ++i) store[static_cast<std::size_t>(i)] = scenario.stored(i);
    Access::Zoom(*form_) = scenario.zoom;
    Access::ViewStart(*form_) = scenario.viewStart;
    form_->RedrawTrace();

    std::vector<int> rows;
    for (int column = 1; column <= 551; ++column) rows.push_back(256 - scenario.shownValue(column));
    const QImage expected = ExpectedPicture(rows, form_->Picture1->ForeColor());
    const QString difference = FirstDifference(form_->Picture1->Drawing(), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  // A redraw replaces the whole picture: nothing of the one before is left.
  void redrawClearsThePreviousPicture() {
    Access::Samples(*form_).fill(255);
    form_->RedrawTrace();
    Access::Samples(*form_).fill(0);
    form_->RedrawTrace();
    const QImage expected = ExpectedPicture(std::vector<int>(551, 256), form_->Picture1->ForeColor());
    const QString difference = FirstDifference(form_->Picture1->Drawing(), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  // The trace is drawn in the platform's button-text colour, not a colour of its own.
  void traceFollowsTheButtonTextColour() {
    QPalette palette = form_->Picture1->palette();
    palette.setColor(QPalette::ButtonText, QColor(200, 30, 40));
    form_->Picture1->setPalette(palette);
    form_->RedrawTrace();
    QCOMPARE(form_->Picture1->Drawing().pixelColor(25, 256), QColor(200, 30, 40));
  }

  // Hidden until the first redraw, then shown for good on their rows, above the trace.
  void referenceLines() {
    const std::array<int, 5> rows{256, 208, 160, 104, 48};
    const std::array<QColor, 5> colours{QColor(255, 255, 255), QColor(0, 192, 0), QColor(0, 192, 0),
                                        QColor(0, 192, 0), QColor(0, 192, 0)};
    for (QWidget* line : form_->Line1) QVERIFY(!line->isVisible());
    form_->RedrawTrace();
    const QImage screen = form_->Picture1->Inner()->grab().toImage();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QWidget* line = form_->Line1[i];
      QVERIFY(line->isVisible());
      QCOMPARE(line->parentWidget(), form_->Picture1->Inner());
      QCOMPARE(line->geometry().top(), rows[i]);
      QCOMPARE(line->geometry().height(), 1);
      QCOMPARE(line->geometry().left(), 0);
      QVERIFY(line->geometry().right() >= 532);
      // On screen the line lies over whatever is drawn on its row (the flat trace of an empty
      // store on row 256 included) and covers exactly that row.
      for (int x : {1, 25, 310, 532}) {
        QCOMPARE(screen.pixelColor(x, rows[i]), colours[i]);
        QCOMPARE(screen.pixelColor(x, rows[i] - 1), valomer::window::PlotArea::kBackground);
      }
    }
  }

  // The zoom bar sets a real zoom of a tenth of its value and shows twice its value; the
  // position stays as it was. Back at 100 the zoom is the real 10, not the button's whole 20.
  void zoomBar_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("readout");
    QTest::newRow("99") << 99 << 9.9 << "198";
    QTest::newRow("50") << 50 << 5.0 << "100";
    QTest::newRow("1") << 1 << 0.1 << "2";
    QTest::newRow("back to 100") << 100 << 10.0 << "200";
  }
  void zoomBar() {
    QFETCH(int, value);
    QFETCH(double, zoom);
    QFETCH(QString, readout);
    form_->HScroll2->setValue(value == 100 ? 42 : 100);
    Access::ViewStart(*form_) = 123;
    const int before = form_->RedrawCount();
    form_->HScroll2->setValue(value);
    QCOMPARE(Access::Zoom(*form_), ZoomValue::Real(zoom));
    QCOMPARE(form_->Text1->text(), readout);
    QCOMPARE(Access::ViewStart(*form_), std::int16_t{123});
    QCOMPARE(form_->RedrawCount(), before + 1);
  }

  // The position bar gives the view its value unless the ten divisions would run past sample
  // 11000 at the current zoom; then the view starts at 0 while the bar keeps its value.
  void positionBar_data() {
    QTest::addColumn<int>("zoomBar");  // 0: keep the start-up zoom of 20
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("viewStart");
    QTest::newRow("start-up, 1000") << 0 << 5000 << 1000 << 1000;
    QTest::newRow("start-up, 3000 shows the record's start") << 0 << 5000 << 3000 << 0;
    QTest::newRow("zoom 9.9, 6050") << 99 << 8000 << 6050 << 6050;
    QTest::newRow("zoom 9.9, 6051 shows the record's start") << 99 << 8000 << 6051 << 0;
  }
  void positionBar() {
    QFETCH(int, zoomBar);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, viewStart);
    if (zoomBar != 0) form_->HScroll2->setValue(zoomBar);
    form_->HScroll1->setMaximum(maximum);
    const int before = form_->RedrawCount();
    form_->HScroll1->setValue(value);
    QCOMPARE(int{Access::ViewStart(*form_)}, viewStart);
    QCOMPARE(form_->HScroll1->value(), value);
    QCOMPARE(form_->RedrawCount(), before + 1);
  }

  // Arrows and page areas move the thumb towards the click on both bars, though the zoom bar
  // runs from 100 at the left to 1 at the right.
  void barsStepTowardsThePointer_data() {
    QTest::addColumn<bool>("zoomBar");
    QTest::addColumn<int>("from");
    QTest::addColumn<Poke>("poke");
    QTest::addColumn<int>("to");
    QTest::newRow("zoom bar, right arrow") << true << 100 << Poke::RightArrow << 99;
    QTest::newRow("zoom bar, left arrow") << true << 99 << Poke::LeftArrow << 100;
    QTest::newRow("zoom bar, left arrow at the left end") << true << 100 << Poke::LeftArrow << 100;
    QTest::newRow("zoom bar, right arrow at the right end") << true << 1 << Poke::RightArrow << 1;
    QTest::newRow("zoom bar, right of the thumb") << true << 50 << Poke::RightPage << 49;
    QTest::newRow("zoom bar, left of the thumb") << true << 50 << Poke::LeftPage << 51;
    QTest::newRow("position bar, right arrow") << false << 0 << Poke::RightArrow << 1;
    QTest::newRow("position bar, left arrow") << false << 5 << Poke::LeftArrow << 4;
    QTest::newRow("position bar, right of the thumb") << false << 1000 << Poke::RightPage << 1100;
    QTest::newRow("position bar, left of the thumb") << false << 1000 << Poke::LeftPage << 900;
  }
  void barsStepTowardsThePointer() {
    QFETCH(bool, zoomBar);
    QFETCH(int, from);
    QFETCH(Poke, poke);
    QFETCH(int, to);
    QScrollBar& bar = zoomBar ? *form_->HScroll2 : *form_->HScroll1;
    bar.setValue(from);
    PokeBar(bar, poke);
    QCOMPARE(bar.value(), to);
    // The thumb is drawn where the value says: nearer the left end for the higher zoom values.
    const QRect thumb = ThumbRect(bar);
    const double share = (thumb.center().x() - bar.height()) / double(bar.width() - 2 * bar.height());
    const double expectedShare = double(to - bar.minimum()) / (bar.maximum() - bar.minimum());
    QVERIFY(std::abs(share - (zoomBar ? 1.0 - expectedShare : expectedShare)) < 0.1);
  }

  // Keys and the wheel move the zoom bar's thumb the same way on screen as the position
  // bar's: as the zoom bar's values run right to left, its value moves the other way.
  void keysAndWheelMoveBothThumbsAlike_data() {
    QTest::addColumn<Poke>("poke");
    QTest::newRow("right key") << Poke::KeyRight;
    QTest::newRow("left key") << Poke::KeyLeft;
    QTest::newRow("wheel down") << Poke::WheelDown;
  }
  void keysAndWheelMoveBothThumbsAlike() {
    QFETCH(Poke, poke);
    form_->HScroll1->setValue(1000);
    form_->HScroll2->setValue(50);
    PokeBar(*form_->HScroll1, poke);
    PokeBar(*form_->HScroll2, poke);
    const int position = form_->HScroll1->value() - 1000;
    const int zoom = form_->HScroll2->value() - 50;
    QVERIFY(position != 0);
    QVERIFY(zoom != 0);
    QCOMPARE(position < 0, zoom > 0);
  }

  // Every way of stepping a bar moves its thumb on screen the way the key or the pointer
  // points (Left, Up, Page Up, Home and a turn up or to the left towards the left end), and the
  // value as the bar runs: up on the position bar, down on the zoom bar, which runs from 100 at
  // the left to 1 at the right. Each change of value is one Change, as from code. The position
  // bar stands at the 200 ms/div maximum, where a step moves the thumb by a quarter of a pixel,
  // so steps are taken ten at a time.
  void eachStepMovesTheThumbWhereItPoints_data() {
    QTest::addColumn<bool>("zoomBar");
    QTest::addColumn<int>("from");
    QTest::addColumn<Poke>("poke");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("to");      // the value after; for the wheel, any value on that side
    QTest::addColumn<int>("thumb");   // -1 left, 0 stays, 1 right
    struct Row {
      const char* name;
      Poke poke;
      int times;
      int positionTo;  // from 500
      int zoomTo;      // from 50
      int thumb;
    };
    const Row rows[] = {
        {"Left", Poke::KeyLeft, 10, 490, 60, -1},
        {"Right", Poke::KeyRight, 10, 510, 40, 1},
        {"Up", Poke::KeyUp, 10, 490, 60, -1},
        {"Down", Poke::KeyDown, 10, 510, 40, 1},
        {"Page Up", Poke::KeyPageUp, 1, 400, 51, -1},
        {"Page Down", Poke::KeyPageDown, 1, 600, 49, 1},
        {"Home", Poke::KeyHome, 1, 0, 100, -1},
        {"End", Poke::KeyEnd, 1, 1000, 1, 1},
        {"wheel up", Poke::WheelUp, 10, 499, 51, -1},
        {"wheel down", Poke::WheelDown, 10, 501, 49, 1},
        {"wheel towards the left", Poke::WheelTowardsLeft, 10, 499, 51, -1},
        {"wheel towards the right", Poke::WheelTowardsRight, 10, 501, 49, 1},
        {"left arrow", Poke::LeftArrow, 10, 490, 60, -1},
        {"right arrow", Poke::RightArrow, 10, 510, 40, 1},
        {"left of the thumb", Poke::LeftPage, 1, 400, 51, -1},
        {"right of the thumb", Poke::RightPage, 1, 600, 49, 1},
    };
    for (const Row& row : rows) {
      QTest::addRow("position bar, %s", row.name) << false << 500 << row.poke << row.times << row.positionTo << row.thumb;
      QTest::addRow("zoom bar, %s", row.name) << true << 50 << row.poke << row.times << row.zoomTo << row.thumb;
    }
    // At an end, a key that points past it changes nothing.
    QTest::newRow("position bar, Left at the left end") << false << 0 << Poke::KeyLeft << 1 << 0 << 0;
    QTest::newRow("position bar, Right at the right end") << false << 1000 << Poke::KeyRight << 1 << 1000 << 0;
    QTest::newRow("zoom bar, Left at the left end") << true << 100 << Poke::KeyLeft << 1 << 100 << 0;
    QTest::newRow("zoom bar, Right at the right end") << true << 1 << Poke::KeyRight << 1 << 1 << 0;
  }
  void eachStepMovesTheThumbWhereItPoints() {
    QFETCH(bool, zoomBar);
    QFETCH(int, from);
    QFETCH(Poke, poke);
    QFETCH(int, times);
    QFETCH(int, to);
    QFETCH(int, thumb);
    form_->HScroll1->setMaximum(1000);
    QScrollBar& bar = zoomBar ? *form_->HScroll2 : *form_->HScroll1;
    bar.setValue(from);
    const int thumbBefore = ThumbRect(bar).center().x();
    const int redrawsBefore = form_->RedrawCount();

    for (int i = 0; i < times; ++i) PokeBar(bar, poke);

    const int thumbAfter = ThumbRect(bar).center().x();
    QVERIFY2(Sign(thumbAfter - thumbBefore) == thumb,
             qPrintable(QStringLiteral("the thumb went from x %1 to x %2").arg(thumbBefore).arg(thumbAfter)));
    const int value = bar.value();
    if (IsWheel(poke)) {
      QCOMPARE(Sign(value - from), Sign(to - from));
    } else {
      QCOMPARE(value, to);
    }
    QCOMPARE(bar.sliderPosition(), value);
    // Each change of value ran the bar's Change once, and the view follows the bar.
    QCOMPARE(form_->RedrawCount(), redrawsBefore + (value == from ? 0 : times));
    if (value == from) return;
    if (zoomBar) {
      QCOMPARE(Access::Zoom(*form_), ZoomValue::Real(value / 10.0));
      QCOMPARE(form_->Text1->text(), QString::number(2 * value));
    } else {
      QCOMPARE(int{Access::ViewStart(*form_)}, value);
    }
  }

  // Holding the mouse on an arrow repeats the step the way the click went.
  void heldArrowRepeatsTowardsThePointer() {
    QScrollBar& bar = *form_->HScroll2;
    const QPoint rightArrow(bar.width() - 5, bar.height() / 2);
    QTest::mousePress(&bar, Qt::LeftButton, {}, rightArrow);
    QTRY_VERIFY_WITH_TIMEOUT(bar.sliderPosition() <= 97, 5000);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, rightArrow);
    QVERIFY(bar.value() <= 97);
  }

  // Dragging the zoom bar's thumb changes nothing until it is let go; then one redraw.
  void zoomThumbDragRedrawsOnRelease() {
    QScrollBar& bar = *form_->HScroll2;
    const int before = form_->RedrawCount();
    const QPoint grip = ThumbRect(bar).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&bar, grip + QPoint(120, 0));
    QVERIFY(bar.sliderPosition() < 100);
    QCOMPARE(bar.value(), 100);
    QCOMPARE(Access::Zoom(*form_), ZoomValue::Whole(20));
    QCOMPARE(form_->RedrawCount(), before);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, grip + QPoint(120, 0));
    QCOMPARE(bar.value(), bar.sliderPosition());
    QCOMPARE(Access::Zoom(*form_), ZoomValue::Real(bar.value() / 10.0));
    QCOMPARE(form_->RedrawCount(), before + 1);
  }
};

QTEST_MAIN(TraceViewTest)
#include "trace_view_test.moc"
