// The platform's end on POSIX systems: SIGTERM, SIGHUP and SIGINT reach Unload through the
// event loop, never inside the signal handler, also while a start-up box is open.

#include <QTest>
#include <csignal>

#include "platform_end.h"
#include "window_rig.h"

using valomer::testing::Com;
using valomer::testing::UsePorts;
using valomer::testing::WindowRig;

class TerminationSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void terminationSignalEndsThroughUnload_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void terminationSignalEndsThroughUnload() {
    QFETCH(int, signalNumber);
    struct sigaction before {};
    sigaction(signalNumber, nullptr, &before);
    {
      WindowRig rig(Com::Missing, Com::Sim);
      const valomer::window::PlatformEnd end([&rig] { rig.form.UnloadForm(); });
      std::raise(signalNumber);
      QVERIFY(!rig.form.IsUnloaded());  // never inside the handler: in the event loop
      QTRY_VERIFY(rig.form.IsUnloaded());
      QCOMPARE(rig.ports.entries,
               (QStringList{"COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
    }
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    QVERIFY2(now.sa_handler == before.sa_handler, "the former handling is back once the route is gone");
  }

  // A signal while a start-up box is open: the program ends, and the start-up asks nothing more.
  void signalDuringStartUpBoxEndsIt() {
    WindowRig rig;
    const valomer::window::PlatformEnd end([&rig] { rig.form.UnloadForm(); });
    rig.seam.onBox = [](const valomer::testing::RecordingSeam::Box&) {
      std::raise(SIGTERM);
      QCoreApplication::processEvents();  // the box's own event loop
    };
    UsePorts(Com::Missing, Com::Missing);
    rig.form.Form_Load();
    QVERIFY(rig.form.IsUnloaded());
    QCOMPARE(rig.Boxes(), QStringList{"COM1 not available | style 0 | no title"});
  }
};

QTEST_MAIN(TerminationSignalsTest)
#include "termination_signals_test.moc"
