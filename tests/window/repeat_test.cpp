// A run of records ("Ponavljaj meritve") on the simulated module: records drawn one after
// another, every way a run ends (each with the lines at rest and the port the window's again),
// a time base and a trigger that count from the next record, a late record named while the
// run goes on, and the window answering while a record is in hand.
//
// The port log is written by the capture thread during a run, so it is read only once the run
// has ended; the waits watch the window's own state.

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "capture_doubles.h"
#include "main_form_access.h"
#include "no_device_ports.h"
#include "plot_area.h"
#include "trigger.h"
#include "event_wait.h"
#include "window_rig.h"

using valomer::link::Escape;
using valomer::scope::Trigger;
using valomer::scope::TriggerEdge;
using valomer::window::MainForm;
using Access = valomer::testing::MainFormAccess;
using valomer::testing::WaitFor;
using Clock = std::chrono::system_clock;

namespace {

// The window's last record as the run left it: when it was taken and how long it is.
struct Seen {
  Clock::time_point takenAt;
  int count = 0;
};

// A window on the simulated module behind COM2 measuring `signal`, the priority recorded (no
// realtime class in a test) and every line call watched from the capture thread before the port
// log sees it (so a call that fails there is not logged).
struct RepeatRig {
  valomer::testing::WindowRig rig;
  valomer::testing::RecordingPriority priority;
  valomer::testing::WatchedPorts watched;
  std::atomic<int> conversions{0};  // RTS pulses: conversions begun, counted on the capture thread
  std::function<void(Escape)> alsoOnEscape;

  // The Unload first: it stops a run before the doubles it calls go.
  ~RepeatRig() { rig.form.UnloadForm(); }
  RepeatRig(const RepeatRig&) = delete;
  RepeatRig& operator=(const RepeatRig&) = delete;

  explicit RepeatRig(const char* signal) {
    watched.onEscape = [this](Escape code) {
      if (code == Escape::SetRts) ++conversions;
      if (alsoOnEscape) alsoOnEscape(code);
    };
    qputenv("VALOMER_COM1", valomer::testing::kNoDeviceCom1);
    qputenv("VALOMER_COM2", signal);
    Form().Form_Load();
    rig.ports.entries.clear();
    rig.seam.boxes.clear();
  }
  MainForm& Form() { return rig.form; }

  QAction* RepeatEntry() {
    for (QAction* action : Form().Picture1->actions()) {
      if (action->text() == QStringLiteral("Ponavljaj meritve")) return action;
    }
    return nullptr;
  }
  void StartRun(int timeBase) {
    Form().TimeBaseButtons()[static_cast<std::size_t>(timeBase - 1)]->click();
    RepeatEntry()->setChecked(true);
    Form().Command1->click();
  }
  Seen Last() {
    const std::optional<valomer::scope::Record> record = Form().LastRecord();
    if (!record) return {};
    return {record->takenAt, static_cast<int>(record->samples.size())};
  }
  // Waits for `more` records drawn after the one shown now.
  bool WaitForRecords(int more) {
    const int redraws = Form().RedrawCount();
    return WaitFor([&] { return Form().RedrawCount() >= redraws + more; });
  }
};

}  // namespace

class RepeatTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("VALOMER_COM1", valomer::testing::kNoDeviceCom1); }

  // Off as the window starts, and Start then takes the single record of old: one record, the
  // caption back at once, no run.
  void offStartTakesOneRecord() {
    RepeatRig run("sim:wave=dc,offset=77");
    QAction* entry = run.RepeatEntry();
    QVERIFY(entry != nullptr);
    QVERIFY(entry->isCheckable());
    QVERIFY(!entry->isChecked());
    const int redraws = run.Form().RedrawCount();
    run.Form().Command1->click();
    QCOMPARE(run.Form().RedrawCount(), redraws + 1);
    QVERIFY(!run.Form().RepeatRunning());
    QCOMPARE(run.Form().Command1->text(), QStringLiteral("Start"));
    QCOMPARE(run.rig.ports.entries.first(), QStringLiteral("COM2 TXD=1"));
    QCOMPARE(run.rig.ports.entries.last(), QStringLiteral("COM2 TXD=0"));
  }

  // Every way the operator ends a run: it ends within the record in hand, the supply off, the
  // clock and start lines down, the normal class back, and the port open for the next Start;
  // the last complete record stays shown and whole.
  void operatorEndsTheRun_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Start again") << "start";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("the power switch") << "switch";
    QTest::newRow("another port") << "port";
  }
  void operatorEndsTheRun() {
    QFETCH(QString, way);
    RepeatRig run("sim:wave=sine,freq=5,amp=100,offset=128");
    MainForm& form = run.Form();
    form.show();
    form.activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(&form), "the window to become active");
    form.Image1_Click();  // switched on
    run.rig.ports.entries.clear();
    run.StartRun(5);
    QVERIFY(form.RepeatRunning());
    QCOMPARE(form.Command1->text(), QStringLiteral("Ustavi"));
    QVERIFY2(run.WaitForRecords(3), "three records of the run drawn");

    if (way == "start") form.Command1->click();
    if (way == "esc") QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    if (way == "switch") form.Image2_Click();
    if (way == "port") form.Check1->setChecked(true);

    QVERIFY(!form.RepeatRunning());
    QCOMPARE(form.Command1->text(), QStringLiteral("Start"));
    const QStringList lines = run.rig.ports.entries;
    const int conversions = run.conversions.load();
    // A record cut short is not shown: the store holds the last whole one.
    const Seen last = run.Last();
    QCOMPARE(last.count, 550);
    QCOMPARE(Access::SampleCount(form), 550);

    // Records one after another, each its own capture: supply on and off around each.
    QVERIFY2(lines.count("COM2 TXD=1") >= 3, qPrintable(lines.mid(0, 5).join(", ")));
    QCOMPARE(lines.count("COM2 TXD=1"), lines.count("COM2 TXD=0") - (way == "switch" ? 1 : 0));
    for (const char* line : {"TXD", "RTS", "DTR"}) QCOMPARE(run.rig.ports.LastValue(line), QStringLiteral("0"));
    // The realtime class held over the whole run: asked for once, however many records, and
    // given back once.
    QCOMPARE(run.priority.calls, (std::vector<bool>{true, false}));
    // Nothing touches the port once the run has ended.
    QTest::qWait(50);
    QCOMPARE(run.conversions.load(), conversions);
    if (way == "port") {
      // The run ended before the port was closed, its lines at rest.
      QVERIFY(lines.lastIndexOf("COM2 TXD=0") < lines.indexOf("close COM2"));
    } else {
      QCOMPARE(run.rig.ports.OpenPorts(), QStringList{"COM2"});
    }
    if (way == "switch") QVERIFY(form.Timer1->isActive());  // the exit as without a run
    // A second run starts as the first did.
    if (way == "start" || way == "esc") {
      form.Command1->click();
      QVERIFY(form.RepeatRunning());
      QVERIFY2(run.WaitForRecords(1), "a record of the second run drawn");
      form.Command1->click();
      QVERIFY(!form.RepeatRunning());
      QCOMPARE(run.priority.calls, (std::vector<bool>{true, false, true, false}));
    }
  }

  // The program's end during a run (the platform's end and a lost display both pass the
  // Unload): the run stops, then the Unload puts the lines at rest and closes the port.
  void programEndStopsTheRun_data() {
    QTest::addColumn<bool>("displayLost");
    QTest::newRow("UnloadForm") << false;
    QTest::newRow("UnloadAtExit") << true;
  }
  void programEndStopsTheRun() {
    QFETCH(bool, displayLost);
    RepeatRig run("sim:wave=dc,offset=77");
    run.StartRun(1);  // 2.2 s records: the end comes mid-record
    QVERIFY2(WaitFor([&] { return run.conversions.load() > 100; }), "a record in hand");
    if (displayLost) {
      run.Form().UnloadAtExit();
    } else {
      run.Form().UnloadForm();
    }
    QVERIFY(!run.Form().RepeatRunning());
    const QStringList& lines = run.rig.ports.entries;
    QCOMPARE(lines.mid(lines.size() - 5),
             (QStringList{"COM2 TXD=0", "COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
    QCOMPARE(run.priority.calls, (std::vector<bool>{true, false}));
    // The record the end cut short is not shown.
    QVERIFY(!run.Form().LastRecord().has_value());
  }

  // A time-base button counts from the next record: the record in hand keeps its length, every
  // record begun after the click has the new one; the view follows at once.
  void timeBaseCountsFromTheNextRecord() {
    RepeatRig run("sim:wave=dc,offset=77");
    MainForm& form = run.Form();
    run.StartRun(5);
    QVERIFY2(run.WaitForRecords(1), "a record at 10 ms/div");
    form.Option1->click();
    const Clock::time_point clicked = Clock::now();
    QCOMPARE(Access::Zoom(form), valomer::window::ZoomValue::Whole(20));
    std::vector<Seen> seen;
    QVERIFY2(WaitFor([&] {
               const Seen last = run.Last();
               if (seen.empty() || seen.back().takenAt != last.takenAt) seen.push_back(last);
               return last.count == 11000;
             }),
             "a record at 200 ms/div");
    form.StopRepeat();
    for (const Seen& record : seen) {
      if (record.takenAt > clicked) QCOMPARE(record.count, 11000);
    }
    QVERIFY(seen.size() <= 3);  // the one before the click, at most the one in hand, the new one
  }

  // While a 2.2 s record is in hand the window's handlers run: the bars redraw, the
  // measurements box opens on the last complete record, a timer fires; the record goes on
  // meanwhile and is drawn when it is whole.
  void windowAnswersDuringARecord() {
    RepeatRig run("sim:wave=dc,offset=77");
    MainForm& form = run.Form();
    run.StartRun(1);
    QVERIFY2(run.WaitForRecords(1), "the first record at 200 ms/div");
    const int redraws = form.RedrawCount();
    const int before = run.conversions.load();

    form.HScroll2->setValue(50);
    QVERIFY(form.RedrawCount() > redraws);
    form.ShowMeasurements();
    QCOMPARE(run.rig.seam.boxes.size(), std::size_t{1});
    QVERIFY(run.rig.seam.boxes.back().prompt.contains(QStringLiteral("11000")));
    bool fired = false;
    QTimer::singleShot(0, &form, [&fired] { fired = true; });
    QVERIFY2(WaitFor([&] { return fired; }), "a timer to fire during the record");
    // Still the same record in hand, and it went on while the window answered.
    QVERIFY2(WaitFor([&] { return run.conversions.load() > before + 10; }), "the record to go on");
    QVERIFY2(run.WaitForRecords(1), "the record in hand drawn when whole");
    form.StopRepeat();
  }

  // With a trigger each record waits for its edge: the edge is sample PretriggerSamples + 1 of
  // every record shown.
  void eachRecordWaitsForItsEdge() {
    RepeatRig run("sim:wave=square,freq=4");
    MainForm& form = run.Form();
    run.rig.seam.triggerAnswer = Trigger{TriggerEdge::Rising, 128, 5.0};
    form.ChooseTrigger();
    run.StartRun(5);
    for (int record = 0; record < 2; ++record) {
      QVERIFY2(run.WaitForRecords(1), "a triggered record");
      const auto& samples = Access::Samples(form);
      const int edge = valomer::scope::PretriggerSamples(550) + 1;
      QVERIFY2(samples[static_cast<std::size_t>(edge - 1)] < 128 && samples[static_cast<std::size_t>(edge)] >= 128,
               "the edge where the trigger puts it");
    }
    form.StopRepeat();
    QVERIFY(run.rig.seam.boxes.empty());
  }

  // The ends a run comes to by itself: a trigger's time-out and a record that fails. Either
  // ends the run with a box, the lines at rest, the last complete record kept.
  void runEndsByItself_data() {
    QTest::addColumn<bool>("fault");
    QTest::newRow("trigger time-out") << false;
    QTest::newRow("a fault mid-record") << true;
  }
  void runEndsByItself() {
    QFETCH(bool, fault);
    RepeatRig run("sim:wave=dc,offset=77");
    MainForm& form = run.Form();
    // Set before the run, armed during it: the port fails once, 100 conversions on.
    std::atomic<int> failAt{std::numeric_limits<int>::max()};
    run.alsoOnEscape = [&run, &failAt, thrown = false](Escape code) mutable {
      if (code == Escape::ClrDtr && !thrown && run.conversions.load() >= failAt.load()) {
        thrown = true;
        throw std::runtime_error("the port went away");
      }
    };
    run.StartRun(5);
    QVERIFY2(run.WaitForRecords(1), "a first record");
    const Seen first = run.Last();
    if (fault) {
      failAt = run.conversions.load() + 100;
    } else {
      run.rig.seam.triggerAnswer = Trigger{TriggerEdge::Rising, 128, 0.3};
      form.ChooseTrigger();
    }
    QVERIFY2(WaitFor([&] { return !form.RepeatRunning(); }), "the run to end by itself");
    QCOMPARE(form.Command1->text(), QStringLiteral("Start"));
    QCOMPARE(run.rig.seam.boxes.size(), std::size_t{1});
    const QString prompt = run.rig.seam.boxes.front().prompt;
    QVERIFY2(prompt.contains(fault ? QStringLiteral("spodletela") : QStringLiteral("V 0,3 s signal ni prečkal")),
             qPrintable(prompt));
    QCOMPARE(run.rig.ports.LastValue("TXD"), QStringLiteral("0"));
    QCOMPARE(run.rig.ports.LastValue("RTS"), QStringLiteral("0"));
    QCOMPARE(run.rig.ports.LastValue("DTR"), QStringLiteral("0"));
    // At least two records, one request for the run, given back once on this way out too.
    QCOMPARE(run.priority.calls, (std::vector<bool>{true, false}));
    // Only the records before the end were shown; with a fault that is the first alone.
    if (fault) QVERIFY(run.Last().takenAt == first.takenAt);
    QCOMPARE(run.Last().count, 550);
  }

  // A late record is named in the title as a single one is, and the run goes on.
  void lateRecordIsNamedAndTheRunGoesOn() {
    // Every line call 20 µs: a conversion takes about half a millisecond, past its slot.
    RepeatRig run("sim:wave=dc,offset=77,latency_us=20");
    MainForm& form = run.Form();
    run.StartRun(5);
    QVERIFY2(run.WaitForRecords(2), "two late records");
    QVERIFY(form.RepeatRunning());
    QVERIFY2(form.windowTitle().startsWith(valomer::window::kApplicationTitle + QStringLiteral(" \u2014 ")),
             qPrintable(form.windowTitle()));
    form.StopRepeat();
    QVERIFY(run.rig.seam.boxes.empty());
  }
};

QTEST_MAIN(RepeatTest)
#include "repeat_test.moc"
