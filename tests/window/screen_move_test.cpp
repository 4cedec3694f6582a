// The window moved between two monitors of different scale, on a real X server
// (two_screens.sh: the left monitor at 100 %, the right one at 200 %): the plot drawn again at
// the new screen's resolution each way, the picture's size and the device columns' detail as
// the screen shows them, read back from the X server; and the window keeping its size in
// layout pixels, so the whole plot stays in it. Moved as a window manager or a drag moves it
// (from outside, xdotool) and as the program itself would (QWidget::move).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_log.h"
#include "main_form.h"
#include "main_form_access.h"
#include "picture_model.h"
#include "plot_area.h"
#include "saving_rig.h"

using Access = valomer::testing::MainFormAccess;
using valomer::testing::Entry;
using valomer::testing::ExpectedPicture;
using valomer::testing::ExpectedScreenPicture;
using valomer::testing::FirstDifference;
using valomer::testing::SavingRig;
using valomer::window::MainForm;
using valomer::window::PlotArea;
using valomer::window::ZoomValue;
namespace scope = valomer::scope;

namespace {

constexpr int kWaitMs = 20000;

// A different value at every index, 0..255.
std::int16_t Ramp(int index) { return static_cast<std::int16_t>(index * 9 % 256); }

// At zoom 2 from position 0: layout column n shows sample 2n; on the 200 % screen device column
// c shows sample c, so the odd device columns show the samples the layout picture skips.
std::vector<int> LayoutRows() {
  std::vector<int> rows;
  for (int n = 1; n <= 551; ++n) rows.push_back(256 - Ramp(2 * n));
  return rows;
}
std::vector<int> DeviceRows() {
  std::vector<int> rows;
  for (int c = 2; c <= 2 * 551; ++c) rows.push_back(2 * (256 - Ramp(c)));
  return rows;
}

bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > kWaitMs) return false;
    QTest::qWait(20);
  }
  return true;
}

QScreen* ScreenNamed(const char* variable) {
  const QString name = qEnvironmentVariable(variable);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == name) return screen;
  }
  return nullptr;
}

enum class Mover { WindowManager, Program };

}  // namespace

class ScreenMoveTest : public QObject {
  Q_OBJECT

 private:
  QScreen* left_ = nullptr;
  QScreen* right_ = nullptr;
  std::unique_ptr<SavingRig> rig_;
  std::unique_ptr<QTemporaryDir> dir_;

  MainForm& Form() { return rig_->Form(); }

  // The window's top-left corner to `to` on the desktop (native pixels), and the wait until it
  // is on `screen` with the plot drawn for it.
  bool MoveTo(Mover mover, QPoint to, QScreen* screen) {
    if (mover == Mover::WindowManager) {
      const int status = QProcess::execute(QStringLiteral("xdotool"),
                                           {QStringLiteral("windowmove"), QString::number(Form().winId()),
                                            QString::number(to.x()), QString::number(to.y())});
      if (status != 0) return false;
    } else {
      // QWidget::move takes layout pixels: a screen's own corner is where it is on the desktop,
      // and from there on each layout pixel is its ratio of device pixels.
      const QPoint corner = screen->geometry().topLeft();
      Form().move(corner + (to - corner) / screen->devicePixelRatio());
    }
    return WaitUntil([&] {
      return Form().screen() == screen && Form().Picture1->Ratio() == screen->devicePixelRatio();
    });
  }

  // The plot's inner area as the X server holds it, in device pixels.
  QImage OnTheScreen() {
    QWidget* inner = Form().Picture1->Inner();
    const QPoint at = inner->mapTo(&Form(), QPoint(0, 0));
    const QPixmap shot = Form().screen()->grabWindow(Form().winId(), at.x(), at.y(), inner->width(), inner->height());
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
  }

  // What the screen must show of the drawing: the reference lines lie over it.
  static QImage WithReferenceLines(QImage image, int ratio) {
    const std::array<int, 5> rows{256, 208, 160, 104, 48};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (int x = 0; x < image.width(); ++x) {
        image.setPixelColor(x, rows[i] * ratio, i == 0 ? QColor(255, 255, 255) : QColor(0, 192, 0));
      }
    }
    return image;
  }

  // The record's picture at the window's current screen: the drawing, and the X server's.
  void CheckTraceAt(int ratio, const char* where) {
    const QColor trace = Form().Picture1->ForeColor();
    const QImage expected = ratio == 1 ? ExpectedPicture(LayoutRows(), trace)
                                       : ExpectedScreenPicture(DeviceRows(), 2, trace, ratio);
    QCOMPARE(Form().Picture1->ScreenDrawing().size(), QSize(533 * ratio, 261 * ratio));
    QString difference = FirstDifference(Form().Picture1->ScreenDrawing(), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1, drawn: %2").arg(where, difference)));
    // The layout picture, what is saved, is the same on every screen.
    difference = FirstDifference(Form().Picture1->Drawing(), ExpectedPicture(LayoutRows(), trace));
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1, layout: %2").arg(where, difference)));
    QImage shown;
    QVERIFY2(WaitUntil([&] {
               shown = OnTheScreen();
               return FirstDifference(shown, WithReferenceLines(expected, ratio)).isEmpty();
             }),
             qPrintable(QStringLiteral("%1: the X server to show the plot within %2 s: %3")
                            .arg(where)
                            .arg(kWaitMs / 1000)
                            .arg(FirstDifference(shown, WithReferenceLines(expected, ratio)))));
  }

 private slots:
  void initTestCase() {
    left_ = ScreenNamed("VALOMER_LEFT_SCREEN");
    right_ = ScreenNamed("VALOMER_RIGHT_SCREEN");
    QVERIFY2(left_ && right_, "two screens named by two_screens.sh (run under it)");
    QCOMPARE(left_->devicePixelRatio(), 1.0);
    QCOMPARE(right_->devicePixelRatio(), 2.0);
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    rig_ = std::make_unique<SavingRig>("/nonexistent/valomer-test/c1", "sim");
    QVERIFY2(MoveTo(Mover::Program, QPoint(40, 40), left_),
             "the window on the left screen within 20 s");
  }
  void cleanup() {
    rig_.reset();
    dir_.reset();
  }

  void theTraceFollowsTheScreen_data() {
    QTest::addColumn<Mover>("mover");
    QTest::addRow("moved by the window manager") << Mover::WindowManager;
    QTest::addRow("moved by the program") << Mover::Program;
  }
  void theTraceFollowsTheScreen() {
    QFETCH(Mover, mover);
    auto& store = Access::Samples(Form());
    for (int i = 0; i < MainForm::kStoreSize; ++i) store[static_cast<std::size_t>(i)] = Ramp(i);
    Access::Zoom(Form()) = ZoomValue::Whole(2);
    Access::ViewStart(Form()) = 0;
    Form().RedrawTrace();
    const QSize size = Form().size();
    CheckTraceAt(1, "on the left screen");

    QVERIFY2(MoveTo(mover, QPoint(1220, 40), right_), "the window on the right screen at its ratio within 20 s");
    QVERIFY2(WaitUntil([&] { return Form().size() == size; }), "the window's layout size kept within 20 s");
    CheckTraceAt(2, "moved to the right screen");

    QVERIFY2(MoveTo(mover, QPoint(60, 60), left_), "the window back on the left screen at its ratio within 20 s");
    QVERIFY2(WaitUntil([&] { return Form().size() == size; }), "the window's layout size kept within 20 s");
    CheckTraceAt(1, "moved back to the left screen");
  }

  // A log shown when the window moves stays the log: drawn again for the new screen, not
  // replaced by the record's trace.
  void aLogStaysShown() {
    rig_->TakeRecord(5);
    std::vector<int> values(3000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(20 + (i * 7) % 200);
    scope::LogPlan plan;
    plan.intervalMs = 10;
    plan.port = "COM2";
    plan.program = "Valomer 1.0.0";
    std::string text = scope::LogHeader(plan, std::chrono::system_clock::time_point(std::chrono::seconds(1'797'217'200)));
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += scope::LogLine(static_cast<std::int64_t>(i), 10, values[i], static_cast<double>(i) * 10);
    }
    text += scope::LogFooter(0, 0.0);
    const QString path = dir_->filePath(QStringLiteral("log.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    rig_->Seam().openAnswer = path;
    rig_->Action(Entry::OpenCsv)->trigger();
    QVERIFY(Form().ShowingLog());
    const QImage layout = Form().Picture1->Drawing().copy();

    QVERIFY2(MoveTo(Mover::WindowManager, QPoint(1220, 40), right_), "the window on the right screen within 20 s");
    QVERIFY(Form().ShowingLog());
    QVERIFY2(Form().Picture1->Drawing() == layout, "the log's picture is what it was on the left screen");
    // On the screen, each layout pixel of the log's picture as a 2 x 2 block at least where the
    // layout picture has the trace's colour.
    const QImage screen = Form().Picture1->ScreenDrawing();
    QCOMPARE(screen.size(), QSize(1066, 522));
    const QColor trace = Form().Picture1->ForeColor();
    int strokes = 0;
    for (int y = 0; y < layout.height(); ++y) {
      for (int x = 0; x < layout.width(); ++x) {
        if (layout.pixelColor(x, y) != trace) continue;
        ++strokes;
        QVERIFY2(screen.pixelColor(2 * x, 2 * y) == trace,
                 qPrintable(QStringLiteral("the log's stroke at (%1,%2) on the screen").arg(x).arg(y)));
      }
    }
    QVERIFY(strokes > 533);
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ScreenMoveTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_move_test.moc"
