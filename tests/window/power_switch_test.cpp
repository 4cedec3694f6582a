// The power switch and the delayed exit: the pictures, the tooltip, the TXD line and the exit
// timer through the states the operator can reach, and the exit itself.

#include <QEvent>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>

#include "allgemein.h"
#include "clickable_image.h"
#include "window_rig.h"

using valomer::testing::Com;
using valomer::testing::WindowRig;

namespace {

// Clicks whatever switch picture is shown at the switch's place, as the operator would.
void ClickSwitch(valomer::window::MainForm& form) {
  QWidget* target = form.centralWidget()->childAt(QPoint(524, 303));
  QVERIFY(target == form.Image1 || target == form.Image2);
  QTest::mouseClick(target, Qt::LeftButton);
}

// The pictures shown, in the order Image1..Image4: "1" shown, "0" hidden.
QString Pictures(const valomer::window::MainForm& form) {
  QString shown;
  for (const QWidget* image : {form.Image1, form.Image2, form.Image3, form.Image4}) {
    shown += image->isHidden() ? u'0' : u'1';
  }
  return shown;
}

// Notes when the window it watches is hidden: the moment the unload closes it.
class HideClock : public QObject {
 public:
  std::optional<std::chrono::steady_clock::time_point> at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !at) at = std::chrono::steady_clock::now();
    return QObject::eventFilter(watched, event);
  }
};

// Waits, with events running, until the monotonic clock stands `phase` past a multiple of
// `period`.
void WaitForPhase(std::chrono::milliseconds phase, std::chrono::milliseconds period) {
  using namespace std::chrono;
  const auto sincePeriod = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()) % period;
  const auto wait = (phase - sincePeriod + period) % period;
  if (wait.count() > 0) QTest::qWait(static_cast<int>(wait.count()));
}

}  // namespace

class PowerSwitchTest : public QObject {
  Q_OBJECT

 private slots:
  void states_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("pictures");
    QTest::addColumn<QString>("txd");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("timer");
    QTest::addColumn<int>("redraws");  // one for each switch-on

    QTest::newRow("switched off (start)") << 0 << "1001" << "0" << "Vključi napajanje" << false << 0;
    QTest::newRow("switched on") << 1 << "0110" << "1" << "Vključi napajanje" << false << 1;
    QTest::newRow("closing") << 2 << "1001" << "0" << "Program se zapira" << true << 1;
    QTest::newRow("switched on while closing") << 3 << "0110" << "1" << "Program se zapira" << true << 2;
    QTest::newRow("closing again") << 4 << "1001" << "0" << "Program se zapira" << true << 2;
  }
  void states() {
    QFETCH(int, clicks);
    WindowRig rig;
    valomer::testing::UsePorts(Com::Missing, Com::Sim);
    rig.form.Form_Load();  // leaves TXD out of break
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    const int redrawsBefore = rig.form.RedrawCount();

    for (int i = 0; i < clicks; ++i) ClickSwitch(rig.form);

    QTEST(Pictures(rig.form), "pictures");
    QTEST(rig.ports.LastValue(QStringLiteral("TXD")), "txd");
    QTEST(rig.form.Image1->toolTip(), "tooltip");
    QTEST(rig.form.Timer1->isActive(), "timer");
    QTEST(rig.form.RedrawCount() - redrawsBefore, "redraws");
    const QStringList cues(rig.seam.cues.begin(), rig.seam.cues.end());
    QCOMPARE(cues, QStringList(clicks, Allgemein::CuePath(QStringLiteral("3.wav"))));
    QVERIFY(rig.seam.boxes.empty());
    QVERIFY(!rig.form.IsUnloaded());
  }

  // The exit happens two seconds after the first switch-off: switching on again does not
  // cancel it, and switching off again does not put it off.
  void exitTimerKeepsItsFirstStart() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.Image1_Click();
    rig.form.Image2_Click();
    QCOMPARE(rig.form.Timer1->interval(), 2000);
    QTest::qWait(500);
    rig.form.Image1_Click();
    rig.form.Image2_Click();
    QVERIFY(rig.form.Timer1->isActive());
    // At least 500 ms of the first interval are gone; a restart would show nearly the whole
    // interval again.
    QVERIFY2(rig.form.Timer1->remainingTime() <= 1750,
             qPrintable(QString::number(rig.form.Timer1->remainingTime())));
  }

  // A switch-on during the delay supplies the module; the tick ends the program all the same,
  // and the shutdown takes the supply away first.
  void tickEndsTheProgramThroughUnload() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.Image1_Click();
    rig.form.Image2_Click();
    rig.form.Image1_Click();
    rig.ports.entries.clear();
    rig.form.Timer1_Timer();
    QVERIFY(rig.form.IsUnloaded());
    QCOMPARE(rig.ports.entries, (QStringList{"COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
  }

  // Without a port the switch acts all the same and reports nothing.
  void switchWithoutPort() {
    WindowRig rig(Com::Missing, Com::Missing);
    rig.form.Image1_Click();
    QCOMPARE(Pictures(rig.form), QStringLiteral("0110"));
    rig.form.Image2_Click();
    QCOMPARE(Pictures(rig.form), QStringLiteral("1001"));
    QVERIFY(rig.form.Timer1->isActive());
    QVERIFY(rig.seam.boxes.empty());
    QCOMPARE(rig.ports.entries, (QStringList{"no port TXD=1", "no port TXD=0"}));
  }

  // The one test that waits for the real timer: the window goes two seconds after the
  // switch-off, never sooner. The time is taken before the click and when the window is hidden,
  // so a slow click or a late wake-up can only lengthen what is measured; only an early exit
  // can fall short. The switch-off is made 150 ms past a half second of the monotonic clock,
  // where a coarse 2 s timer, aligned to half seconds within 5 %, would fire 100 ms early.
  void switchingOffEndsTheProgramForReal() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    HideClock hidden;
    rig.form.installEventFilter(&hidden);
    ClickSwitch(rig.form);
    WaitForPhase(std::chrono::milliseconds(150), std::chrono::milliseconds(500));
    const auto switchedOff = std::chrono::steady_clock::now();
    ClickSwitch(rig.form);
    QTRY_VERIFY_WITH_TIMEOUT(rig.form.IsUnloaded(), 20000);
    QVERIFY(!rig.form.isVisible());
    QVERIFY(rig.ports.OpenPorts().isEmpty());
    QVERIFY(hidden.at.has_value());
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(*hidden.at - switchedOff);
    const QByteArray said = QByteArray::number(double(delay.count()) / 1000.0, 'f', 3) + " ms";
    qInfo("switched off to closed: %s", said.constData());
    QVERIFY2(delay >= std::chrono::milliseconds(2000), said.constData());
    // Late only by what a busy machine may add; never a second interval or none at all.
    QVERIFY2(delay < std::chrono::milliseconds(12000), said.constData());
  }
};

QTEST_MAIN(PowerSwitchTest)
#include "power_switch_test.moc"
