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

  // --help and --version answer on standard output and end with status 0 where there is no
  // display at all, before the toolkit would look for one.
  void informationWithoutADisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("begins");
    QTest::newRow("--help") << "--help" << "Usage: valomer ";
    QTest::newRow("-h") << "-h" << "Usage: valomer ";
    QTest::newRow("--version") << "--version" << "Valomer " VALOMER_VERSION "\n";
  }
  void informationWithoutADisplay() {
    QFETCH(QString, option);
    QFETCH(QString, begins);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
      environment.remove(QString::fromLatin1(variable));
    }
    environment.insert(QStringLiteral("VALOMER_COM1"), QStringLiteral("/nonexistent/valomer-test/COM1"));
    environment.insert(QStringLiteral("VALOMER_COM2"), QStringLiteral("/nonexistent/valomer-test/COM2"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VALOMER_PROGRAM), QStringList{option});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(20000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(QStringLiteral("status %1: %2").arg(program.exitCode()).arg(err)));
    QVERIFY2(out.startsWith(begins), qPrintable(out));
    QCOMPARE(err, QString());
  }
};

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
