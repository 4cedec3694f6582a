// The program as a whole: started with the ports of a test, ended by the platform's
// termination signal, it unloads and exits with status 0, also while a start-up box waits.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// Whether every /dev/ttyS* is masked by /dev/null, as scripts/masked.sh leaves them: then a
// program whose port fell through to the platform's default could reach no serial device.
bool SerialDevicesMasked() {
  const QDir dev(QStringLiteral("/dev"));
  for (const QString& name : dev.entryList({QStringLiteral("ttyS*")}, QDir::System | QDir::Files | QDir::Hidden)) {
    struct stat device {};
    if (::stat(QFile::encodeName(dev.filePath(name)).constData(), &device) != 0) continue;
    if (!S_ISCHR(device.st_mode) || device.st_rdev != makedev(1, 3)) return false;
  }
  return true;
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

  // Started from the desktop's menu the program gets no port variable: the user's settings
  // file names the port. Here it names none for COM2 ("COM2 ="), and the program says where
  // that came from. Had the file not been read, COM2 would be the platform's /dev/ttyS1: so
  // this runs only where every /dev/ttyS* is masked.
  void theSettingsFileNamesThePort() {
    if (!SerialDevicesMasked()) {
      QSKIP("VALOMER_COM2 is taken away here, so every /dev/ttyS* must be masked (scripts/masked.sh)");
    }
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("valomer")));
    QFile settings(config.filePath(QStringLiteral("valomer/ports.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("# the module is on COM1 here\nCOM2 =\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VALOMER_COM1"), QStringLiteral("/nonexistent/valomer-test/COM1"));
    environment.remove(QStringLiteral("VALOMER_COM2"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VALOMER_PROGRAM), QStringList{});
    QVERIFY(program.waitForStarted());
    QByteArray said;
    const QByteArray expected = "valomer: COM2: no port (COM2 is empty in " + QFile::encodeName(settings.fileName()) + ")\n";
    QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardError()).contains(expected), 20000);
    // Then it waits in its start-up boxes (COM1 is missing too) until it is ended.
    QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), SIGTERM), 20000);
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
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
