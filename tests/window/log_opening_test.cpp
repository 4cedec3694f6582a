// A log opened from the plot area's context menu: drawn whole at first, its newest sample at the
// right, each column the stroke from its lowest to its highest value; the zoom bar down to a
// sample a column and the position bar back to the log's start; a log cut by a kill read up to
// its cut line and said so; a file that starts as a log but is none refused; and the record's
// view given back, bars and all, when a time base is chosen.

#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "data_log.h"
#include "log_trace.h"
#include "picture_model.h"
#include "plot_area.h"
#include "saving_rig.h"
#include "time_bases.h"

using valomer::testing::Entry;
using valomer::testing::SavingRig;
namespace scope = valomer::scope;

namespace {

// A log's text as the logger writes it: `values` at `intervalMs`, with or without its last line.
std::string LogText(const std::vector<int>& values, int intervalMs, bool footer) {
  scope::LogPlan plan;
  plan.intervalMs = intervalMs;
  plan.port = "COM2";
  plan.program = "Valomer 1.0.0";
  std::string text = scope::LogHeader(plan, std::chrono::system_clock::time_point(std::chrono::seconds(1'797'217'200)));
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += scope::LogLine(static_cast<std::int64_t>(i), intervalMs, values[i], static_cast<double>(i) * intervalMs);
  }
  if (footer) text += scope::LogFooter(0, 0.0);
  return text;
}

// A slow swing with a spike every 700 samples: a wrong column or a lost extreme shows.
std::vector<int> Swing(std::size_t count) {
  std::vector<int> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = i % 700 == 350 ? 255 : static_cast<int>(40 + (i / 10) % 150);
  return values;
}

// The picture a log's view must give, from a scan of the samples: the grid, and for each column
// that holds samples the stroke at x = column + 1.
QImage ExpectedLogPicture(const std::vector<int>& values, const scope::LogView& view, const QColor& trace) {
  std::array<scope::ValueRange, scope::kLogColumns> ranges{};
  for (int column = 0; column < scope::kLogColumns; ++column) {
    for (std::int64_t i = std::max<std::int64_t>(0, view.ColumnFirst(column));
         i < std::min<std::int64_t>(static_cast<std::int64_t>(values.size()), view.ColumnLast(column)); ++i) {
      const auto v = static_cast<std::uint8_t>(values[static_cast<std::size_t>(i)]);
      ranges[static_cast<std::size_t>(column)].Include({v, v});
    }
  }
  QImage image = valomer::testing::ExpectedPicture(std::vector<int>(551, -10), trace);  // grid alone
  const auto strokes = scope::LogStrokes(ranges);
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (!strokes[i].drawn) continue;
    for (int y = strokes[i].top; y <= strokes[i].bottom; ++y) image.setPixelColor(static_cast<int>(i) + 1, y, trace);
  }
  return image;
}

}  // namespace

class LogOpeningTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SavingRig> rig_;
  std::unique_ptr<QTemporaryDir> dir_;

  valomer::window::MainForm& Form() { return rig_->Form(); }
  QString Write(const QString& name, const std::string& content) {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(content.data(), static_cast<qint64>(content.size()));
    return path;
  }
  void Open(const QString& path) {
    rig_->Seam().openAnswer = path;
    rig_->Action(Entry::OpenCsv)->trigger();
  }
  QString Difference(const std::vector<int>& values, const scope::LogView& view) {
    return valomer::testing::FirstDifference(
        Form().Picture1->Drawing(), ExpectedLogPicture(values, view, Form().Picture1->ForeColor()));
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

  // 20000 samples: the whole log in one plot (38 a column, the first column's short), then a
  // sample a column at the log's end, then the position bar at its start, each picture as a
  // scan of the samples draws it.
  void opensWholeThenZoomsAndScrolls() {
    const std::vector<int> values = Swing(20'000);
    const QString path = Write(QStringLiteral("valomer-log-20261214-030000.csv"), LogText(values, 10, true));
    Open(path);
    QVERIFY2(rig_->Seam().boxes.empty(), qPrintable(rig_->Seam().boxes.empty() ? QString() : rig_->Seam().boxes[0].prompt));
    QVERIFY(Form().ShowingLog());
    QVERIFY(Form().windowTitle().contains(QStringLiteral("valomer-log-20261214-030000.csv")));
    QVERIFY(Form().windowTitle().contains(QStringLiteral("20000 vzorcev po 10 ms")));
    QCOMPARE(Form().HScroll2->value(), Form().HScroll2->maximum());
    QCOMPARE(Form().HScroll1->value(), Form().HScroll1->maximum());
    QString difference = Difference(values, {20'000, 38});
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("whole log: ") + difference));
    QCOMPARE(Form().Text1->text(), QStringLiteral("19s"));  // 50 columns of 38 samples of 10 ms

    Form().HScroll2->setValue(0);  // a sample a column, the right edge kept at the log's end
    QCOMPARE(Form().HScroll1->value(), 20'000);
    difference = Difference(values, {20'000, 1});
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("the end, a sample a column: ") + difference));
    QCOMPARE(Form().Text1->text(), QStringLiteral("500"));

    Form().HScroll1->setValue(Form().HScroll1->minimum());
    difference = Difference(values, {532, 1});
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("the start, a sample a column: ") + difference));

    Form().HScroll2->setValue(3);  // 10 a column from the start: the right edge stays at 532
    difference = Difference(values, {5320, 10});
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("10 a column: ") + difference));
  }

  // A log killed mid-line: every whole line kept, the cut one left out, and said so in a box and
  // the title; one killed between lines has no last line, and the title says that.
  void cutLogReadsBack() {
    const std::vector<int> values = Swing(1000);
    Open(Write(QStringLiteral("cut.csv"), LogText(values, 100, false) + "100000.0,12"));
    QVERIFY(Form().ShowingLog());
    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{1});
    QVERIFY2(rig_->Seam().boxes[0].prompt.contains(QStringLiteral("sredi vrstice 1006")), qPrintable(rig_->Seam().boxes[0].prompt));
    QVERIFY(rig_->Seam().boxes[0].prompt.contains(QStringLiteral("1000 vzorcev")));
    QVERIFY(Form().windowTitle().contains(QStringLiteral("zadnja vrstica odrezana in izpuščena")));
    const QString difference = Difference(values, {1000, 2});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    rig_->Seam().boxes.clear();
    Open(Write(QStringLiteral("unended.csv"), LogText(values, 100, false)));
    QVERIFY(rig_->Seam().boxes.empty());
    QVERIFY(Form().windowTitle().contains(QStringLiteral("brez zadnje vrstice")));
  }

  // A file that begins as a log and is none further on: refused at its line, the window as it was.
  void brokenLogIsRefused() {
    rig_->TakeRecord(5);
    const QString title = Form().windowTitle();
    const QImage before = Form().Picture1->Drawing();
    Open(Write(QStringLiteral("broken.csv"), LogText(Swing(10), 10, false) + "100.0,300,100.0\n"));
    QCOMPARE(rig_->Seam().boxes.size(), std::size_t{1});
    QVERIFY2(rig_->Seam().boxes[0].prompt.contains(QStringLiteral("ni zapis Valomerja: vrstica 16: vrednost 300 ni med 0 in 255.")),
             qPrintable(rig_->Seam().boxes[0].prompt));
    QVERIFY(!Form().ShowingLog());
    QCOMPARE(Form().windowTitle(), title);
    QVERIFY(Form().Picture1->Drawing() == before);
    QVERIFY(rig_->Action(Entry::SaveCsv)->isEnabled());
  }

  // Over a record: the record's entries off while the log is shown, the picture's on; the next
  // record gives the bars back as the record's view had them, a time base sets its own.
  void theRecordsViewComesBack() {
    rig_->TakeRecord(2);
    Form().HScroll2->setValue(40);
    Form().HScroll1->setValue(1200);
    const int maximum = Form().HScroll1->maximum();
    const QString readout = Form().Text1->text();
    Open(Write(QStringLiteral("l.csv"), LogText(Swing(3000), 10, true)));
    QVERIFY(Form().ShowingLog());
    QVERIFY(!rig_->Action(Entry::SaveCsv)->isEnabled());
    QVERIFY(!rig_->Action(Entry::Measurements)->isEnabled());
    QVERIFY(rig_->Action(Entry::SavePng)->isEnabled());
    Form().HScroll2->setValue(0);
    QVERIFY(Form().HScroll1->maximum() != maximum);

    Form().RunCapture();
    QVERIFY(!Form().ShowingLog());
    QCOMPARE(Form().HScroll2->minimum(), 1);
    QCOMPARE(Form().HScroll2->maximum(), 100);
    QCOMPARE(Form().HScroll2->value(), 40);
    QCOMPARE(Form().HScroll1->maximum(), maximum);
    QCOMPARE(Form().HScroll1->value(), 1200);
    QCOMPARE(Form().Text1->text(), readout);
    QVERIFY(rig_->Action(Entry::SaveCsv)->isEnabled());

    Open(Write(QStringLiteral("l.csv"), LogText(Swing(3000), 10, true)));
    QVERIFY(Form().ShowingLog());
    Form().Option4->click();
    QVERIFY(!Form().ShowingLog());
    QCOMPARE(Form().HScroll2->value(), 100);
    QCOMPARE(Form().HScroll1->maximum(), valomer::scope::TimeBaseOf(4).positionMaximum);
    QCOMPARE(Form().windowTitle(), QStringLiteral("Valomer"));
  }
};

QTEST_MAIN(LogOpeningTest)
#include "log_opening_test.moc"
