// Linux's ways for a port to fail, as the check box's tooltip says them: a file that is no
// serial port, a terminal that another program holds (flock, as serial programs lock a port),
// and a device the user may not open (run as an ordinary user: root opens every file).

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "window_rig.h"

using valomer::testing::Com;
using valomer::testing::WindowRig;

namespace {

// The tooltip of COM1's box once it was clicked with VALOMER_COM1 naming `path`.
QString TipAfterClicking(const QByteArray& path) {
  WindowRig rig(Com::Sim, Com::Sim);
  qputenv("VALOMER_COM1", path);
  rig.form.Check1->click();
  if (rig.Boxes() != QStringList{QStringLiteral("COM1 not available | style 0 | no title")}) {
    return QStringLiteral("unexpected boxes: ") + rig.Boxes().join(u'/');
  }
  return rig.form.Check1->toolTip();
}

}  // namespace

class PortStatePosixTest : public QObject {
  Q_OBJECT

 private slots:
  void aFileIsNoSerialPort() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("port"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(TipAfterClicking(QFile::encodeName(path)),
             QStringLiteral("COM1: ni na voljo — naprava ni serijska vrata"));
  }

  void aTerminalLockedByAnotherProgramIsHeld() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QByteArray path(ptsname(master));
    const int other = ::open(path.constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    QVERIFY(::flock(other, LOCK_EX | LOCK_NB) == 0);
    const QString tip = TipAfterClicking(path);
    ::close(other);
    ::close(master);
    QCOMPARE(tip, QStringLiteral("COM1: ni na voljo — vrata drži drug program"));
  }

  void aFileTheUserMayNotOpenIsDenied() {
    if (geteuid() == 0) QSKIP("root opens every file: run as an ordinary user (CTest does)");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("port"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions({}));
    QCOMPARE(TipAfterClicking(QFile::encodeName(path)),
             QStringLiteral("COM1: ni na voljo — dostop do vrat ni dovoljen"));
  }
};

QTEST_MAIN(PortStatePosixTest)
#include "port_state_posix_test.moc"
