// Port selection: the check boxes move the link between COM1 and COM2, report a port that
// does not open, and keep at most one box checked; the TXD line is never touched.

#include <QCheckBox>
#include <QTest>

#include "window_rig.h"

using valomer::testing::Com;
using valomer::testing::WindowRig;

class PortSelectionTest : public QObject {
  Q_OBJECT

 private slots:
  void operatorToggles_data() {
    QTest::addColumn<Com>("com1");
    QTest::addColumn<Com>("com2");
    // What the operator clicks, in order: "1" is Check1, "2" is Check2 (each click toggles).
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("boxes");  // with the boxes' values while each is open
    QTest::addColumn<bool>("check1");
    QTest::addColumn<bool>("check2");
    QTest::addColumn<QStringList>("open");

    // The log starts with "close COM2", so COM2 is open before any click; Check1 closes it, opens
    // COM1 and clears RTS and DTR, and no TXD entry appears.
    QTest::newRow("Check1 moves the link from COM2 to COM1")
        << Com::Sim << Com::Sim << "1"
        << QStringList{"close COM2", "open COM1", "COM1 RTS=0", "COM1 DTR=0"}
        << QStringList{} << true << false << QStringList{"COM1"};
    QTest::newRow("Check2 moves it back")
        << Com::Sim << Com::Sim << "12"
        << QStringList{"close COM2", "open COM1", "COM1 RTS=0", "COM1 DTR=0",
                       "close COM1", "open COM2", "COM2 RTS=0", "COM2 DTR=0"}
        << QStringList{} << false << true << QStringList{"COM2"};
    // The open fails, yet RTS and DTR are still set on the handle it returned; PortLog names that
    // handle "no port". At the box both boxes read checked, and afterwards both are cleared.
    QTest::newRow("missing COM1: reported, and COM2 stays closed")
        << Com::Missing << Com::Sim << "1"
        << QStringList{"close COM2", "open COM1 failed", "no port RTS=0", "no port DTR=0"}
        << QStringList{"COM1 not available | style 0 | no title | checks 1/1"}
        << false << false << QStringList{};
    QTest::newRow("missing COM2: reported, and COM1 stays closed")
        << Com::Sim << Com::Missing << "2"
        << QStringList{"close COM1", "open COM2 failed", "no port RTS=0", "no port DTR=0"}
        << QStringList{"COM2 not available | style 0 | no title | checks 1/1"}
        << false << false << QStringList{};
    // A single click on the already checked Check2 unchecks it without a single port call, so COM2
    // stays open.
    QTest::newRow("unchecking keeps the port open")
        << Com::Sim << Com::Sim << "2"
        << QStringList{} << QStringList{} << false << false << QStringList{"COM2"};
    QTest::newRow("checking it again opens it anew")
        << Com::Sim << Com::Sim << "22"
        << QStringList{"close COM2", "open COM2", "COM2 RTS=0", "COM2 DTR=0"}
        << QStringList{} << false << true << QStringList{"COM2"};
    // After the failed click, '+' makes both ports simulated; the next click on Check1 first
    // closes the handle that never opened, hence "close no port".
    QTest::newRow("a missing port can be chosen again once it is there")
        << Com::Missing << Com::Sim << "1+1"
        << QStringList{"close COM2", "open COM1 failed", "no port RTS=0", "no port DTR=0",
                       "close no port", "open COM1", "COM1 RTS=0", "COM1 DTR=0"}
        << QStringList{"COM1 not available | style 0 | no title | checks 1/1"}
        << true << false << QStringList{"COM1"};
  }
  void operatorToggles() {
    QFETCH(Com, com1);
    QFETCH(Com, com2);
    QFETCH(QString, clicks);
    WindowRig rig(com1, com2);
    QStringList boxes;
    // Each box is recorded together with both check boxes' states at the moment it is shown, so a
    // row can tell a box raised before a failed box is unchecked from one raised after.
    rig.seam.onBox = [&](const valomer::testing::RecordingSeam::Box& box) {
      boxes << WindowRig::Describe(box.prompt, box.style, box.title) +
                   QStringLiteral(" | checks %1/%2").arg(int{rig.form.Check1->isChecked()})
                       .arg(int{rig.form.Check2->isChecked()});
    };

    // Any character other than '1', '2' or '+' is passed over.
    for (const QChar click : clicks) {
      if (click == u'1') rig.form.Check1->click();
      if (click == u'2') rig.form.Check2->click();
      if (click == u'+') valomer::testing::UsePorts(Com::Sim, Com::Sim);  // the module is plugged in
    }

    // QTEST takes the expected value from the current row's column of that name; "com1", "com2"
    // and "clicks" were fetched above instead.
    QTEST(rig.ports.entries, "log");
    QTEST(boxes, "boxes");
    QTEST(rig.form.Check1->isChecked(), "check1");
    QTEST(rig.form.Check2->isChecked(), "check2");
    QTEST(rig.ports.OpenPorts(), "open");
  }
};

QTEST_MAIN(PortSelectionTest)
#include "port_selection_test.moc"
