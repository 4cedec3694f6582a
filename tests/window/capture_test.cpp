// The Start button on the simulated converter module behind COM2: what a record writes into
// the store and what it leaves alone, the order of supply, priority and caption around the
// sampling, a module too slow for the 0.2 ms slots, and known signals arriving as sent.

#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "allgemein.h"
#include "capture_doubles.h"
#include "late_samples.h"
#include "main_form.h"
#include "main_form_access.h"
#include "module1.h"
#include "module2.h"
#include "plot_area.h"
#include "recording_seam.h"
#include "system_ports.h"

using valomer::link::Escape;
using Access = valomer::testing::MainFormAccess;
using valomer::window::MainForm;
using valomer::window::ZoomValue;

namespace {

// Records each paint of a widget with the caption it showed.
class PaintWatch : public QObject {
 public:
  PaintWatch(QToolButton& button, std::vector<QString>& log) : button_(button), log_(log) {
    button.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &button_ && event->type() == QEvent::Paint) log_.push_back("paint " + button_.text());
    return QObject::eventFilter(watched, event);
  }

 private:
  QToolButton& button_;
  std::vector<QString>& log_;
};

class LoggingSeam : public valomer::testing::RecordingSeam {
 public:
  explicit LoggingSeam(std::vector<QString>& log) : log_(log) {}
  std::int32_t PlaySound(const QString& path) override {
    log_.push_back("cue " + path);
    return RecordingSeam::PlaySound(path);
  }

 private:
  std::vector<QString>& log_;
};

constexpr std::int16_t kUntouched = -7;

}  // namespace

class CaptureTest : public QObject {
  Q_OBJECT

 private:
  std::vector<QString> log_;
  std::unique_ptr<LoggingSeam> seam_;
  std::unique_ptr<valomer::testing::RecordingPriority> priority_;
  std::unique_ptr<valomer::testing::WatchedPorts> ports_;
  std::unique_ptr<MainForm> form_;

  // Opens COM2 on a fresh simulated module measuring `signal`.
  void UseModule(const char* signal) {
    Module1::ClosePort();
    qputenv("VALOMER_COM2", signal);
    QVERIFY(Module1::OpenPort("COM2") != 0);
  }
  valomer::link::SimulatedModule& Module() { return *valomer::link::SystemSimulatedPorts().Module("COM2"); }

  QPushButton* Button(int index) const {
    const std::array<QPushButton*, 5> buttons{form_->Option1, form_->Option2, form_->Option3,
                                              form_->Option4, form_->Option5};
    return buttons[static_cast<std::size_t>(index - 1)];
  }

 private slots:
  void initTestCase() { qputenv("VALOMER_COM1", "/nonexistent/COM1"); }

  void init() {
    log_.clear();
    seam_ = std::make_unique<LoggingSeam>(log_);
    priority_ = std::make_unique<valomer::testing::RecordingPriority>();
    ports_ = std::make_unique<valomer::testing::WatchedPorts>();
    form_ = std::make_unique<MainForm>();
    Access::Zoom(*form_) = ZoomValue::Whole(20);
    Access::ViewStart(*form_) = 0;
    UseModule("sim:wave=dc,offset=77");
  }
  void cleanup() {
    Module1::ClosePort();
    form_.reset();
    ports_.reset();
    priority_.reset();
    seam_.reset();
  }

  // The record length follows the selected time base; the run writes indices 1..length with
  // the converter's values and nothing else, converting once more first without storing.
  void recordLength_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("length");
    QTest::newRow("10ms/div") << 5 << 550;
    QTest::newRow("20ms/div") << 4 << 1100;
    QTest::newRow("50ms/div") << 3 << 2750;
    QTest::newRow("100ms/div") << 2 << 5500;
    QTest::newRow("200ms/div") << 1 << 11000;
  }
  void recordLength() {
    QFETCH(int, button);
    QFETCH(int, length);
    Button(button)->click();
    Access::Samples(*form_).fill(kUntouched);

    form_->RunCapture();

    QCOMPARE(int{Access::SampleCount(*form_)}, length);
    QCOMPARE(Module().ConversionCount(), std::uint64_t(length) + 1);
    const auto& store = Access::Samples(*form_);
    const auto written = std::span(store).subspan(1, static_cast<std::size_t>(length));
    QVERIFY(std::all_of(written.begin(), written.end(), [](std::int16_t v) { return v == 77; }));
    QCOMPARE(store[0], kUntouched);
    const auto above = std::span(store).subspan(static_cast<std::size_t>(length) + 1);
    QVERIFY(std::all_of(above.begin(), above.end(), [](std::int16_t v) { return v == kUntouched; }));
  }

  // A short record after a long one overwrites only its own indices; index 0 and the entries
  // above 11000 are never written by any record.
  void shortRecordKeepsTheRestOfTheLongOne() {
    Button(1)->click();
    form_->RunCapture();
    UseModule("sim:wave=dc,offset=33");
    Button(5)->click();
    form_->RunCapture();

    const auto& store = Access::Samples(*form_);
    QCOMPARE(store[0], std::int16_t{0});
    QCOMPARE(store[1], std::int16_t{33});
    QCOMPARE(store[550], std::int16_t{33});
    QCOMPARE(store[551], std::int16_t{77});
    QCOMPARE(store[11000], std::int16_t{77});
    const auto above = std::span(store).subspan(11001);
    QVERIFY(std::all_of(above.begin(), above.end(), [](std::int16_t v) { return v == 0; }));
  }

  // "Merim" is on screen before anything else happens, cue 6 plays, then the supply comes on
  // before realtime priority, every conversion lies inside both, and both end before the
  // record is drawn and the caption returns to "Start".
  void phasesOfARun() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    Button(5)->click();
    PaintWatch paints(*form_->Command1, log_);
    ports_->onEscape = [&](Escape code) {
      if (code == Escape::SetBreak) log_.push_back("break on, caption " + form_->Command1->text());
      if (code == Escape::ClrBreak) log_.push_back("break off, caption " + form_->Command1->text());
      if (code == Escape::SetRts) log_.push_back("conversion");
    };
    priority_->onSet = [&](bool on) { log_.push_back(on ? "realtime" : "normal"); };
    log_.clear();
    const int redraws = form_->RedrawCount();

    form_->RunCapture();

    // Consecutive conversions are one phase.
    int conversions = 0;
    std::vector<QString> phases;
    for (const QString& event : log_) {
      if (event == "conversion") {
        ++conversions;
        if (phases.empty() || phases.back() != "conversion") phases.push_back(event);
      } else {
        phases.push_back(event);
      }
    }
    const std::vector<QString> expected{
        "paint Merim",      "cue " + Allgemein::CuePath(QStringLiteral("6.wav")),
        "break on, caption Merim", "realtime", "conversion", "normal", "break off, caption Merim"};
    QCOMPARE(phases, expected);
    QCOMPARE(conversions, 551);
    QCOMPARE(priority_->calls, (std::vector<bool>{true, false}));
    QVERIFY(!Module().Powered());
    QCOMPARE(form_->RedrawCount(), redraws + 1);
    QCOMPARE(form_->Command1->text(), QStringLiteral("Start"));
  }

  // With every line call taking 10 us a conversion needs 0.26 ms, more than its slot: still
  // every sample is taken, none skipped or doubled, and the record takes longer than its
  // nominal 110 ms.
  void slowModuleStillTakesEverySample() {
    UseModule("sim:wave=dc,offset=77,latency_us=10");
    Button(5)->click();
    form_->RunCapture();

    QCOMPARE(Module().ConversionCount(), std::uint64_t{551});
    const auto written = std::span(Access::Samples(*form_)).subspan(1, 550);
    QVERIFY(std::all_of(written.begin(), written.end(), [](std::int16_t v) { return v == 77; }));
    const auto starts = Module().ConversionStarts();
    const auto sampling = starts.back() - starts.front();
    QVERIFY(sampling > std::chrono::microseconds(550 * 200));

    // The record keeps when each conversion started, on its own clock: no earlier than the
    // 25 line calls of 10 us that follow the moment the module saw the one before begin, and no
    // later than the module sees this one begin.
    const std::vector<double> noted = form_->LastRecord()->startsMs;
    QCOMPARE(noted.size(), std::size_t{550});
    const auto onRecordClockMs = [](std::chrono::steady_clock::time_point at) {
      // The steady clock and the interval clock count from the same origin on both systems
      // (CLOCK_MONOTONIC; the performance counter), in nanoseconds and in ticks.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
      return static_cast<double>(ns) / 1e6 - static_cast<double>(Module2::ClockStart) * Module2::MsPerTick;
    };
    for (std::size_t n = 0; n < noted.size(); ++n) {
      const double seenByModule = onRecordClockMs(starts[n + 1]);  // conversion 0 is thrown away
      const double previousSeen = onRecordClockMs(starts[n]);
      QVERIFY2(noted[n] <= seenByModule && noted[n] >= previousSeen + 25 * 0.010,
               qPrintable(QStringLiteral("sample %1 noted at %2 ms, the module saw %3 ms, the one before %4 ms")
                              .arg(n + 1).arg(noted[n]).arg(seenByModule).arg(previousSeen)));
    }
  }

  // A record some of whose samples started late says so in the window's title, as the error
  // stream does (in English, the line as it was), until the next record: in Slovene, the
  // figures alone, how many of how many and the worst lateness, with a decimal comma, short
  // enough for the title bar of the 568-pixel window. The whole account, with the likely
  // cause, is in the measurements box. No box of its own, and the trace drawn as ever. A
  // record on schedule (here in exact virtual time, so that a busy machine cannot make it
  // late) gives the title back as it was, and its measurements box says nothing of lateness.
  void aLateRecordSaysSoInTheTitle() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Valomer"));
    UseModule("sim:wave=dc,offset=77,latency_us=10");
    Button(5)->click();
    const int redraws = form_->RedrawCount();
    form_->RunCapture();

    const valomer::scope::Record late = *form_->LastRecord();
    QVERIFY(late.lateSamples > 500);
    const QString worst = QString::number(late.worstLateMs, 'f', 1).replace(u'.', u',');
    QCOMPARE(form_->windowTitle(),
             QStringLiteral("Valomer \u2014 %1/550 vzorcev pozno, najslabše %2 ms").arg(late.lateSamples).arg(worst));
    QVERIFY(seam_->boxes.empty());
    QCOMPARE(form_->RedrawCount(), redraws + 1);

    form_->ShowMeasurements();
    QCOMPARE(seam_->boxes.size(), std::size_t{1});
    const QString account = seam_->boxes[0].prompt;
    QVERIFY2(account.contains(QStringLiteral("Pozno začetih vzorcev (za cel presledek ali več): %1 od 550, "
                                             "najslabše za %2 ms.")
                                  .arg(late.lateSamples)
                                  .arg(worst)),
             qPrintable(account));
    // The cause as the error stream names it for this run's realtime answer, in Slovene.
    const bool portOrMachine =
        valomer::scope::LikelyLateCause(Module2::LastRealtimeOutcome()).find("line calls") != std::string_view::npos;
    QCOMPARE(account.contains(QStringLiteral("Klici krmilnih linij vrat so morda prepočasni (pretvornik USB?)")),
             portOrMachine);
    QVERIFY2(!account.contains(QStringLiteral("late")) && !account.contains(QStringLiteral("realtime")),
             qPrintable(account));

    {
      valomer::testing::VirtualCounter counter;
      UseModule("sim:wave=dc,offset=77");
      form_->RunCapture();
    }
    QCOMPARE(form_->LastRecord()->lateSamples, 0);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Valomer"));
    form_->ShowMeasurements();
    QCOMPARE(seam_->boxes.size(), std::size_t{2});
    QVERIFY2(!seam_->boxes[1].prompt.contains(QStringLiteral("Pozno")), qPrintable(seam_->boxes[1].prompt));
  }

  // A square wave between 28 and 228 arrives as exactly those two values and is drawn on the
  // two rows 256 - 228 and 256 - 28.
  void squareWaveGivesTwoLevels() {
    UseModule("sim:wave=square,freq=50,amp=100,offset=128");
    Button(4)->click();
    form_->RunCapture();

    const auto written = std::span(Access::Samples(*form_)).subspan(1, 1100);
    const std::set<std::int16_t> values(written.begin(), written.end());
    QCOMPARE(values, (std::set<std::int16_t>{28, 228}));
    const QImage& picture = form_->Picture1->Drawing();
    const QColor trace = form_->Picture1->ForeColor();
    int high = 0;
    int low = 0;
    for (int x = 1; x < picture.width(); ++x) {
      high += picture.pixelColor(x, 28) == trace ? 1 : 0;
      low += picture.pixelColor(x, 228) == trace ? 1 : 0;
    }
    QVERIFY(high > 0);
    QVERIFY(low > 0);
  }
};

QTEST_MAIN(CaptureTest)
#include "capture_test.moc"
