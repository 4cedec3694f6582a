// The platform's end on POSIX systems: SIGTERM, SIGHUP and SIGINT reach Unload through the
// event loop, never inside the signal handler, also while a start-up box is open; one that comes
// during a capture ends the record at the next sample, one during a run of records the run; one
// that the parent ignores stays ignored.

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <csignal>

#include "capture_doubles.h"
#include "platform_end.h"
#include "plot_area.h"
#include "signal_disposition.h"
#include "window_rig.h"

using valomer::link::Escape;
using valomer::testing::Com;
using valomer::testing::Disposition;
using valomer::testing::HandlerOf;
using valomer::testing::UsePorts;
using valomer::testing::WindowRig;

namespace {

void AddSignalRows() {
  QTest::addColumn<int>("signalNumber");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP") << SIGHUP;
  QTest::newRow("SIGINT") << SIGINT;
}

}  // namespace

class TerminationSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void terminationSignalEndsThroughUnload_data() { AddSignalRows(); }
  void terminationSignalEndsThroughUnload() {
    QFETCH(int, signalNumber);
    const Disposition fatal(signalNumber, SIG_DFL);
    {
      WindowRig rig(Com::Missing, Com::Sim);
      const valomer::window::PlatformEnd end([&rig] { rig.form.UnloadForm(); });
      std::raise(signalNumber);
      QVERIFY(!rig.form.IsUnloaded());  // never inside the handler: in the event loop
      QTRY_VERIFY(rig.form.IsUnloaded());
      QCOMPARE(rig.ports.entries,
               (QStringList{"COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
    }
    QVERIFY2(HandlerOf(signalNumber) == SIG_DFL, "the former handling is back once the route is gone");
  }

  // The longest record, with the signal coming in the conversion of sample 3: that conversion
  // completes (the module is never left mid-cycle), sample 4 is not begun, and the end follows.
  void signalDuringCaptureEndsTheRecordAtTheNextSample_data() { AddSignalRows(); }
  void signalDuringCaptureEndsTheRecordAtTheNextSample() {
    QFETCH(int, signalNumber);
    const Disposition fatal(signalNumber, SIG_DFL);
    {
      WindowRig rig(Com::Missing, Com::Sim);
      valomer::testing::RecordingPriority priority;  // no realtime class for a test
      valomer::testing::WatchedPorts watched;
      int conversions = 0;
      watched.onEscape = [&](Escape code) {
        // The thrown-away conversion is the first; sample 3's is the fourth.
        if (code == Escape::SetRts && ++conversions == 4) std::raise(signalNumber);
      };
      const valomer::window::PlatformEnd end([&rig] { rig.form.UnloadForm(); });
      rig.form.RunCapture();
      QCOMPARE(conversions, 4);
      QVERIFY(!rig.form.IsUnloaded());  // the run returns first; the end comes from the loop
      QTRY_VERIFY(rig.form.IsUnloaded());
      QCOMPARE(rig.ports.entries.mid(rig.ports.entries.size() - 5),
               (QStringList{"COM2 TXD=0", "COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
    }
    QVERIFY2(!valomer::window::EndRequested().load(), "a route that closes leaves no request behind");
  }

  // A signal during a run of records, sent from the capture thread in the middle of a record:
  // the run stops at its next sample, then the Unload puts the lines at rest and closes the port.
  void signalDuringRunEndsItThroughUnload() {
    const Disposition fatal(SIGTERM, SIG_DFL);
    {
      WindowRig rig(Com::Missing, Com::Sim);
      valomer::testing::RecordingPriority priority;  // no realtime class for a test
      valomer::testing::WatchedPorts watched;
      std::atomic<int> conversions{0};
      watched.onEscape = [&](Escape code) {
        // The second record's hundredth conversion: 551 + 100 for two 10 ms/div records.
        if (code == Escape::SetRts && ++conversions == 651) std::raise(SIGTERM);
      };
      const valomer::window::PlatformEnd end([&rig] { rig.form.UnloadForm(); });
      rig.form.Option5->click();
      for (QAction* action : rig.form.Picture1->actions()) {
        if (action->text() == QStringLiteral("Ponavljaj meritve")) action->setChecked(true);
      }
      rig.form.Command1->click();
      QVERIFY(rig.form.RepeatRunning());
      QTRY_VERIFY2_WITH_TIMEOUT(rig.form.IsUnloaded(), "the end to come through the event loop", 60'000);
      QVERIFY(!rig.form.RepeatRunning());
      QCOMPARE(conversions.load(), 651);
      QCOMPARE(rig.ports.entries.mid(rig.ports.entries.size() - 5),
               (QStringList{"COM2 TXD=0", "COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
      QCOMPARE(priority.calls.back(), false);
    }
    QVERIFY(!valomer::window::EndRequested().load());
  }

  // nohup ignores SIGHUP, a shell without job control ignores SIGINT in a job started with '&':
  // what the parent ignores, the program must not catch.
  void ignoredSignalStaysIgnored_data() { AddSignalRows(); }
  void ignoredSignalStaysIgnored() {
    QFETCH(int, signalNumber);
    const Disposition ignored(signalNumber, SIG_IGN);
    const int other = signalNumber == SIGTERM ? SIGINT : SIGTERM;
    const Disposition fatal(other, SIG_DFL);
    {
      WindowRig rig(Com::Missing, Com::Sim);
      const valomer::window::PlatformEnd end([&rig] { rig.form.UnloadForm(); });
      QVERIFY(HandlerOf(signalNumber) == SIG_IGN);
      QVERIFY2(HandlerOf(other) != SIG_DFL, "the signals not ignored are caught");
      std::raise(signalNumber);
      QCoreApplication::processEvents();
      QVERIFY(!rig.form.IsUnloaded());
      QVERIFY(!valomer::window::EndRequested().load());
    }
    QVERIFY(HandlerOf(signalNumber) == SIG_IGN);
  }

  // A signal while a start-up box is open: the program ends, and the start-up asks nothing more.
  void signalDuringStartUpBoxEndsIt() {
    const Disposition fatal(SIGTERM, SIG_DFL);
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
