// The window on a screen of 200 % (QT_SCALE_FACTOR=2, set before the application starts): the
// plot drawn at the screen's resolution, its thin lines one device pixel as at 100 %, twice the
// columns showing twice the record's detail; the pictures in their high-resolution versions;
// and what is saved and copied still the 533 x 261 layout picture.

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "clickable_image.h"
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

namespace {

constexpr int kRatio = 2;

// A different value at every index, 0..255.
std::int16_t Ramp(int index) { return static_cast<std::int16_t>(index * 9 % 256); }

QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// A whole zoom z from position 0 at ratio 2: device column 2n shows sample n z, the column
// after it the sample halfway to the next column's, (n + 1/2) z rounded down.
std::vector<int> DeviceRowsAtWholeZoom(int zoom) {
  std::vector<int> rows;
  for (int c = 2; c <= 2 * 551; ++c) {
    const int index = (c * zoom) / 2;  // c z / 2, rounded down: n z, or n z + z / 2
    rows.push_back(kRatio * (256 - Ramp(index)));
  }
  return rows;
}

std::vector<int> LayoutRowsAtWholeZoom(int zoom) {
  std::vector<int> rows;
  for (int n = 1; n <= 551; ++n) rows.push_back(256 - Ramp(n * zoom));
  return rows;
}

}  // namespace

class HighDpiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<valomer::testing::RecordingSeam> seam_;
  std::unique_ptr<MainForm> form_;

 private slots:
  void init() {
    seam_ = std::make_unique<valomer::testing::RecordingSeam>();
    form_ = std::make_unique<MainForm>();
    Access::Zoom(*form_) = ZoomValue::Whole(20);
    Access::ViewStart(*form_) = 0;
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(form_->devicePixelRatio(), qreal{kRatio});
  }
  void cleanup() {
    form_.reset();
    seam_.reset();
  }

  // The screen picture, pixel for pixel, at each whole zoom: twice the columns, the odd ones
  // showing the samples the layout picture skips; the layout picture, what is saved, as at
  // 100 %.
  void thePlotAtTheScreensResolution_data() {
    QTest::addColumn<int>("zoom");
    for (const int zoom : {20, 10, 5, 2, 1}) QTest::addRow("zoom %d", zoom) << zoom;
  }
  void thePlotAtTheScreensResolution() {
    QFETCH(int, zoom);
    auto& store = Access::Samples(*form_);
    for (int i = 0; i < MainForm::kStoreSize; ++i) store[static_cast<std::size_t>(i)] = Ramp(i);
    Access::Zoom(*form_) = ZoomValue::Whole(static_cast<std::int16_t>(zoom));
    form_->RedrawTrace();

    QCOMPARE(form_->Picture1->Ratio(), double{kRatio});
    const QColor trace = form_->Picture1->ForeColor();
    QString difference = FirstDifference(form_->Picture1->ScreenDrawing(),
                                         ExpectedScreenPicture(DeviceRowsAtWholeZoom(zoom), 2, trace, kRatio));
    QVERIFY2(difference.isEmpty(), qPrintable("screen: " + difference));
    difference = FirstDifference(form_->Picture1->Drawing(), ExpectedPicture(LayoutRowsAtWholeZoom(zoom), trace));
    QVERIFY2(difference.isEmpty(), qPrintable("layout: " + difference));
  }

  // What the screen shows: the grid and the reference lines one device pixel thin, the
  // background on the device pixel beside each.
  void thinLinesAreOneDevicePixel() {
    Access::Samples(*form_).fill(128);  // the trace on layout row 128, clear of every line
    form_->RedrawTrace();
    const QImage screen = Rgb32(form_->Picture1->Inner()->grab().toImage());
    QCOMPARE(screen.size(), QSize(533 * kRatio, 261 * kRatio));
    const QColor background = PlotArea::kBackground;
    for (int y : {10, 300, 500}) {
      QCOMPARE(screen.pixelColor(100, y), valomer::testing::kGridGreen);
      QCOMPARE(screen.pixelColor(99, y), background);
      QCOMPARE(screen.pixelColor(101, y), background);
    }
    const std::array<int, 5> rows{256, 208, 160, 104, 48};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int row = kRatio * rows[i];
      const QColor colour = i == 0 ? QColor(255, 255, 255) : QColor(0, 192, 0);
      for (int x : {30, 611, 1060}) {
        QCOMPARE(screen.pixelColor(x, row), colour);
        QCOMPARE(screen.pixelColor(x, row + 1), background);
        QCOMPARE(screen.pixelColor(x, row - 1), background);
      }
    }
    // The flat trace: one device row, its level's first.
    QCOMPARE(screen.pixelColor(30, kRatio * 128), form_->Picture1->ForeColor());
    QCOMPARE(screen.pixelColor(30, kRatio * 128 + 1), background);
  }

  // The switch, the lamp and the Start picture are their "@2x" versions, not magnified ones.
  void picturesInTheirHighResolutionVersions() {
    const std::vector<std::pair<QWidget*, QString>> images{
        {form_->Image1, QStringLiteral(":/valomer/switch_off@2x.png")},
        {form_->Image4, QStringLiteral(":/valomer/lamp_red@2x.png")}};
    for (const auto& [image, resource] : images) {
      const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const QImage drawn(resource);
      QVERIFY2(!drawn.isNull(), qPrintable(resource));
      QCOMPARE(shown.size(), drawn.size());
      // On the window's background: every opaque pixel of the picture as it is.
      for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
          if (qAlpha(drawn.pixel(x, y)) == 255) {
            QVERIFY2(shown.pixel(x, y) == drawn.pixel(x, y),
                     qPrintable(QStringLiteral("%1 at (%2,%3)").arg(resource).arg(x).arg(y)));
          }
        }
      }
    }
    const QPixmap start = form_->Command1->icon().pixmap(QSize(32, 32), kRatio);
    QCOMPARE(start.size(), QSize(64, 64));
    QCOMPARE(Rgb32(start.toImage()), Rgb32(QImage(QStringLiteral(":/valomer/start@2x.png"))));
  }
};

// What is saved and copied: the layout picture, 533 x 261, reference lines included, the same
// as a 100 % screen shows.
class HighDpiSavingTest : public QObject {
  Q_OBJECT

 private slots:
  void theSavedPictureStaysAtTheLayoutSize() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SavingRig rig("sim:wave=square,freq=20", "sim:wave=sine,freq=15");
    rig.TakeRecord(5);
    const QString path = dir.filePath(QStringLiteral("plot.png"));
    rig.Seam().saveAnswer = path;
    rig.Action(Entry::SavePng)->trigger();
    rig.Action(Entry::CopyPicture)->trigger();
    QVERIFY(rig.Seam().boxes.empty());

    const QImage saved = Rgb32(QImage(path, "PNG"));
    QCOMPARE(saved.size(), QSize(533, 261));
    QCOMPARE(saved.devicePixelRatio(), 1.0);
    QImage expected = rig.Form().Picture1->Drawing().copy();
    const std::array<int, 5> rows{256, 208, 160, 104, 48};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (int x = 0; x < 533; ++x) {
        expected.setPixelColor(x, rows[i], i == 0 ? QColor(255, 255, 255) : QColor(0, 192, 0));
      }
    }
    QString difference = FirstDifference(saved, expected);
    QVERIFY2(difference.isEmpty(), qPrintable("saved: " + difference));
    const QImage copied = Rgb32(QGuiApplication::clipboard()->image());
    QCOMPARE(copied.size(), QSize(533, 261));
    difference = FirstDifference(copied, expected);
    QVERIFY2(difference.isEmpty(), qPrintable("copied: " + difference));
  }
};

int main(int argc, char** argv) {
  // Before the application exists: its screens take the factor as they are made.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication application(argc, argv);
  int failed = 0;
  {
    HighDpiTest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  {
    HighDpiSavingTest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  return failed == 0 ? 0 : 1;
}

#include "high_dpi_test.moc"
