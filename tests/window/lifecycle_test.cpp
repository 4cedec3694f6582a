// Start-up and shutdown: what the window's Load does on each combination of ports, how Unload
// leaves the lines, and that only UnloadForm closes the window.

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QSysInfo>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "window_rig.h"
#include "main_form_access.h"

using valomer::testing::Com;
using Access = valomer::testing::MainFormAccess;
using valomer::testing::UsePorts;
using valomer::testing::WindowRig;

class LifecycleTest : public QObject {
  Q_OBJECT

 private slots:
  void startOutcomes_data() {
    QTest::addColumn<Com>("com1");
    QTest::addColumn<Com>("com2");
    QTest::addColumn<QStringList>("boxes");  // with the check boxes' values while each is open
    QTest::addColumn<bool>("check1");
    QTest::addColumn<bool>("check2");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("COM2 opens, COM1 is not tried")
        << Com::Sim << Com::Sim << QStringList{} << false << true
        << QStringList{"open COM2", "COM2 DTR=0", "COM2 RTS=0", "COM2 TXD=0"};
    // Check1's Click closes the COM1 just opened and opens it again.
    QTest::newRow("COM1 only")
        << Com::Sim << Com::Missing << QStringList{} << true << false
        << QStringList{"open COM2 failed", "open COM1", "close COM1", "open COM1", "COM1 RTS=0",
                       "COM1 DTR=0", "COM1 DTR=0", "COM1 RTS=0", "COM1 TXD=0"};
    // Check1 is unchecked only once its box is dismissed; the start-up's own box comes last.
    QTest::newRow("neither port")
        << Com::Missing << Com::Missing
        << QStringList{"COM1 not available | style 0 | no title | checks 1/1",
                       "COM Interface Error | style 0 | no title | checks 0/0"}
        << false << false
        << QStringList{"open COM2 failed", "open COM1 failed", "close no port", "open COM1 failed",
                       "no port RTS=0", "no port DTR=0", "no port DTR=0", "no port RTS=0",
                       "no port TXD=0"};
  }
  void startOutcomes() {
    QFETCH(Com, com1);
    QFETCH(Com, com2);
    WindowRig rig;
    QStringList boxes;
    rig.seam.onBox = [&](const valomer::testing::RecordingSeam::Box& box) {
      boxes << WindowRig::Describe(box.prompt, box.style, box.title) +
                   QStringLiteral(" | checks %1/%2").arg(int{rig.form.Check1->isChecked()})
                       .arg(int{rig.form.Check2->isChecked()});
    };
    UsePorts(com1, com2);
    rig.form.Form_Load();

    QTEST(boxes, "boxes");
    QTEST(rig.form.Check1->isChecked(), "check1");
    QTEST(rig.form.Check2->isChecked(), "check2");
    QTEST(rig.ports.entries, "log");
    QVERIFY(Access::Zoom(rig.form).IsWhole());
    QCOMPARE(int{Access::Zoom(rig.form).WholeValue()}, 20);
    QCOMPARE(int{Access::ViewStart(rig.form)}, 0);
    QVERIFY(!rig.form.isVisible());  // every start-up box comes before the window
  }

  // The supply goes first, then the control lines, then the port; and only once.
  void unloadLeavesTheLinesAtRestOnce() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.Image1_Click();  // module supplied: TXD in break
    rig.ports.entries.clear();
    rig.form.UnloadForm();
    rig.form.UnloadForm();
    QCOMPARE(rig.ports.entries, (QStringList{"COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
    QVERIFY(rig.ports.OpenPorts().isEmpty());
    QVERIFY(rig.form.IsUnloaded());
  }

  void onlyUnloadFormClosesTheWindow() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));

    QVERIFY(!rig.form.close());                   // the frame's close button, Alt+F4
    QVERIFY(!rig.form.windowHandle()->close());   // the window manager's delete request
    QVERIFY(rig.form.isVisible());
    QVERIFY(rig.ports.entries.isEmpty());

    rig.form.UnloadForm();
    QVERIFY(!rig.form.isVisible());
    QCOMPARE(rig.ports.entries.last(), QStringLiteral("close COM2"));
  }

  void frameOffersMinimizeOnly() {
    if (QSysInfo::productType() == QStringLiteral("windows")) {
      QSKIP("on Windows the close entry leaves the system menu instead (tests/windows)");
    }
    WindowRig rig(Com::Missing, Com::Sim);
    const Qt::WindowFlags flags = rig.form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
  }

  void shownCentredWithStartFocused() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&rig.form));
    const QPoint offset = rig.form.frameGeometry().center() -
                          rig.form.screen()->availableGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off centre by %1, %2")
                                                           .arg(offset.x()).arg(offset.y())));
    QCOMPARE(QApplication::focusWidget(), rig.form.Command1);
  }
};

QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
