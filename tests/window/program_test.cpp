// The program as a whole: started with the ports of a test, ended by the platform's
// termination signal, it unloads and exits with status 0, also while a start-up box waits.

#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

// Whether the process has a handler of its own for `signalNumber` (the SigCgt mask of
// /proc/<pid>/status): then a signal sent to it is no longer fatal.
bool CatchesSignal(qint64 pid, int signalNumber) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) {
      bool ok = false;
      const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
      return ok && (mask >> (signalNumber - 1) & 1U) != 0;
    }
  }
  return false;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void endsCleanlyOnSigterm_data() {
    QTest::addColumn<QByteArray>("com2");
    QTest::newRow("running") << QByteArray("sim");
    QTest::newRow("waiting in a start-up box") << QByteArray("/nonexistent/valomer-test/COM2");
  }
  void endsCleanlyOnSigterm() {
    QFETCH(QByteArray, com2);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VALOMER_COM1"), QStringLiteral("/nonexistent/valomer-test/COM1"));
    environment.insert(QStringLiteral("VALOMER_COM2"), QString::fromLatin1(com2));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VALOMER_PROGRAM), QStringList{});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), SIGTERM), 20000);

    program.terminate();  // SIGTERM
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }
};

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
