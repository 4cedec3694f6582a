// A log taken from the window ("Beleži …") on the simulated module. The log's waits are the
// test's own (the deadlines are the log schedule's business, tested in scope): samples come as
// fast as the module converts, up to a number the test lets through, so that what the window
// holds at each moment is known. Checked: every sample reaches the window in order while the
// file gets the same ones; a view scrolled back stays while the log grows and one at the end
// follows it; every way the operator or the program ends a log leaves the file complete (its
// last line written), the lines at rest and the port the window's; a log ended by its duration.
//
// The port log is written by the log thread, so it is read only once the log has ended.

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <variant>
#include <vector>

#include "log_file.h"
#include "log_view.h"
#include "main_form_access.h"
#include "no_device_ports.h"
#include "plot_area.h"
#include "event_wait.h"
#include "window_rig.h"

using valomer::window::LogChoice;
using valomer::window::MainForm;
using Access = valomer::testing::MainFormAccess;
using valomer::testing::WaitFor;

namespace {

// A log's file read back: its facts and its values.
struct FileRead {
  std::variant<valomer::scope::LogFacts, valomer::scope::CsvRefusal> read;
  std::vector<int> values;
  const valomer::scope::LogFacts* Facts() const { return std::get_if<valomer::scope::LogFacts>(&read); }
};
FileRead ReadBack(const QString& path) {
  FileRead file;
  std::ifstream in(path.toStdString(), std::ios::binary);
  file.read = valomer::scope::ReadLog(in, [&file](int value, double) { file.values.push_back(value); });
  return file;
}

// A window on the simulated module behind COM2, logging into a folder of the test's own; the
// log lets through as many samples as `allowed` says, then waits for more or for a stop.
struct LogRig {
  valomer::testing::WindowRig rig;
  QTemporaryDir folder;
  std::atomic<long long> allowed{0};

  ~LogRig() { rig.form.UnloadForm(); }
  LogRig(const LogRig&) = delete;
  LogRig& operator=(const LogRig&) = delete;

  LogRig() {
    qputenv("VALOMER_COM1", valomer::testing::kNoDeviceCom1);
    qputenv("VALOMER_COM2", "sim:wave=sine,freq=3,amp=100,offset=128,noise=20");
    Form().Form_Load();
    Access::LogWait(Form()) = [this](double due, const std::atomic<bool>* stop) {
      // Sample i is due at i ms (the tests log at 1 ms).
      while (due >= static_cast<double>(allowed.load()) && !stop->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    rig.ports.entries.clear();
    rig.seam.boxes.clear();
  }
  MainForm& Form() { return rig.form; }
  QString Path() const { return folder.filePath(QStringLiteral("log.csv")); }

  QAction* LogEntry() {
    for (QAction* action : Form().Picture1->actions()) {
      if (action->text() == QStringLiteral("Beleži …")) return action;
    }
    return nullptr;
  }
  // Through the menu and the dialog's answer.
  void StartLog(std::optional<std::int64_t> durationMs = std::nullopt) {
    rig.seam.logAnswer = LogChoice{1, durationMs, Path()};
    LogEntry()->trigger();
  }
  std::int64_t Shown() const {
    const valomer::window::LogShown* log = Access::ShownLog(rig.form);
    return log == nullptr ? -1 : log->summary.Size();
  }
  bool WaitForShown(std::int64_t samples) {
    return WaitFor([&] { return Shown() >= samples; });
  }
};

}  // namespace

class LogCaptureTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("VALOMER_COM1", valomer::testing::kNoDeviceCom1);
    qputenv("VALOMER_COM2", "sim");
  }

  // The dialog is offered a new file name in the folder of the last save, and its answer
  // starts the log at once; every sample the file holds reaches the window's summary, in order,
  // however the hand-overs happened to be cut.
  void everySampleReachesTheFileAndTheWindow() {
    LogRig run;
    MainForm& form = run.Form();
    QVERIFY(run.LogEntry() != nullptr);
    run.allowed = 5000;
    run.StartLog(std::int64_t{5000});
    QCOMPARE(run.rig.seam.logQuestions.size(), std::size_t{1});
    const QString proposed = QFileInfo(run.rig.seam.logQuestions.front().path).fileName();
    QVERIFY2(QRegularExpression(QStringLiteral("^valomer-log-\\d{8}-\\d{6}\\.csv$")).match(proposed).hasMatch(),
             qPrintable(proposed));
    QVERIFY(form.LogRunning());
    QCOMPARE(form.Command1->text(), QStringLiteral("Ustavi"));
    QVERIFY2(WaitFor([&] { return !form.LogRunning(); }), "the log's 5000 samples taken");
    QCOMPARE(form.Command1->text(), QStringLiteral("Start"));
    QVERIFY2(run.rig.seam.boxes.empty(), qPrintable(run.rig.Boxes().join("; ")));

    const FileRead file = ReadBack(run.Path());
    QVERIFY(file.Facts() != nullptr);
    QCOMPARE(file.Facts()->samples, 5000);
    QCOMPARE(file.Facts()->intervalMs, 1);
    QCOMPARE(file.Facts()->port, std::string("COM2"));
    QVERIFY(file.Facts()->lateSamples.has_value());  // the last line is there
    const valomer::window::LogShown* shown = Access::ShownLog(form);
    QVERIFY(shown != nullptr);
    QCOMPARE(shown->summary.Size(), 5000);
    for (std::int64_t i = 0; i < 5000; ++i) {
      const auto range = shown->summary.Range(i, i + 1);
      if (range.low != file.values[static_cast<std::size_t>(i)] || range.high != range.low) {
        QFAIL(qPrintable(QStringLiteral("sample %1: window %2, file %3")
                             .arg(i)
                             .arg(range.low)
                             .arg(file.values[static_cast<std::size_t>(i)])));
      }
    }
    QVERIFY2(form.windowTitle().startsWith(QStringLiteral("Valomer \u2014 beleženje končano: 5000 vzorcev po 1 ms")),
             qPrintable(form.windowTitle()));
    QVERIFY2(form.windowTitle().endsWith(QStringLiteral(", log.csv")), qPrintable(form.windowTitle()));
    for (const char* line : {"TXD", "RTS", "DTR"}) QCOMPARE(run.rig.ports.LastValue(line), QStringLiteral("0"));
    QCOMPARE(run.rig.ports.OpenPorts(), QStringList{"COM2"});
  }

  // A chart recorder's review: the view at the end follows the newest sample, one scrolled back
  // stays on the samples it shows while the log grows, and back at the end it follows again.
  void viewFollowsTheEndUnlessScrolledBack() {
    LogRig run;
    MainForm& form = run.Form();
    run.allowed = 2000;
    run.StartLog();
    QVERIFY2(run.WaitForShown(2000), "2000 samples shown");
    const auto view = [&] { return Access::ShownLog(form)->view; };
    QCOMPARE(view().end, 2000);
    QCOMPARE(view().perColumn, 1);  // one column a sample: the trace rolls
    QCOMPARE(form.HScroll1->value(), form.HScroll1->maximum());

    form.HScroll1->setValue(form.HScroll1->minimum());
    const std::int64_t reviewed = view().end;
    QVERIFY(reviewed < 2000);
    run.allowed = 3000;
    QVERIFY2(run.WaitForShown(3000), "3000 samples shown");
    QCOMPARE(view().end, reviewed);
    QTest::qWait(100);  // the redraws that follow
    QCOMPARE(view().end, reviewed);

    form.HScroll1->setValue(form.HScroll1->maximum());
    QCOMPARE(view().end, 3000);
    run.allowed = 4000;
    QVERIFY2(run.WaitForShown(4000), "4000 samples shown");
    QCOMPARE(view().end, 4000);

    // The zoom bar at its end holds the whole log in one plot as it grows.
    form.HScroll2->setValue(form.HScroll2->maximum());
    run.allowed = 9000;
    QVERIFY2(run.WaitForShown(9000), "9000 samples shown");
    QCOMPARE(view().perColumn, valomer::scope::LogZoomSteps(9000).back());
    QCOMPARE(form.HScroll2->value(), form.HScroll2->maximum());
    form.Command1->click();
    QVERIFY(!form.LogRunning());
  }

  // Every way the operator and the program end a log: the file complete, every sample shown
  // kept in it, the lines at rest, and the port the window's again (closed at the program's end).
  void everyWayOutLeavesTheFileComplete_data() {
    QTest::addColumn<QString>("way");
    for (const char* way : {"start", "esc", "switch", "port", "UnloadForm", "UnloadAtExit"}) QTest::newRow(way) << way;
  }
  void everyWayOutLeavesTheFileComplete() {
    QFETCH(QString, way);
    LogRig run;
    MainForm& form = run.Form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    run.allowed = 700;
    run.StartLog();
    QVERIFY2(run.WaitForShown(700), "700 samples shown");

    if (way == "start") form.Command1->click();
    if (way == "esc") QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    if (way == "switch") form.Image2_Click();
    if (way == "port") form.Check1->setChecked(true);
    if (way == "UnloadForm") form.UnloadForm();
    if (way == "UnloadAtExit") form.UnloadAtExit();

    QVERIFY(!form.LogRunning());
    const FileRead file = ReadBack(run.Path());
    QVERIFY(file.Facts() != nullptr);
    QCOMPARE(file.Facts()->samples, 700);
    QVERIFY(file.Facts()->lateSamples.has_value());
    QCOMPARE(file.Facts()->cutLine, std::size_t{0});
    const QStringList lines = run.rig.ports.entries;
    for (const char* line : {"TXD", "RTS", "DTR"}) QCOMPARE(run.rig.ports.LastValue(line), QStringLiteral("0"));
    if (way == "port" || way.startsWith("Unload")) {
      QVERIFY(lines.lastIndexOf("COM2 TXD=0") < lines.indexOf("close COM2"));
    } else {
      QCOMPARE(run.rig.ports.OpenPorts(), QStringList{"COM2"});
    }
    if (way.startsWith("Unload")) return;
    QCOMPARE(form.Command1->text(), QStringLiteral("Start"));
    QVERIFY2(form.windowTitle().contains(QStringLiteral("beleženje končano: 700 vzorcev")),
             qPrintable(form.windowTitle()));
    if (way == "switch") QVERIFY(form.Timer1->isActive());  // the exit as without a log
    if (way == "start" || way == "esc") {
      // Start takes a single record again.
      form.Command1->click();
      QVERIFY(!form.LogRunning());
      QVERIFY(form.LastRecord().has_value());
    }
  }

  // A file that cannot be a log is refused before the port is touched: a folder, a missing
  // folder; no port open at all is said too.
  void refusedBeforeThePortIsTouched_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("said");
    QTest::newRow("folder") << "." << "to ni navadna datoteka";
    QTest::newRow("missing folder") << "no/such/log.csv" << "mape ni";
  }
  void refusedBeforeThePortIsTouched() {
    QFETCH(QString, where);
    QFETCH(QString, said);
    LogRig run;
    run.rig.seam.logAnswer = LogChoice{1, std::nullopt, run.folder.filePath(where)};
    run.LogEntry()->trigger();
    QVERIFY(!run.Form().LogRunning());
    QCOMPARE(run.rig.seam.boxes.size(), std::size_t{1});
    QVERIFY2(run.rig.seam.boxes.front().prompt.contains(said), qPrintable(run.rig.Boxes().join("; ")));
    QVERIFY2(run.rig.ports.entries.isEmpty(), qPrintable(run.rig.ports.entries.join(", ")));
    QCOMPARE(run.Form().Command1->text(), QStringLiteral("Start"));
  }
};

QTEST_MAIN(LogCaptureTest)
#include "log_capture_test.moc"
