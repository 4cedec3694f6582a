// Why a port did not open, where a user looks after the box "COM1 not available": each reason's
// Slovene words, the check box's tooltip and the port dialog's state lines, with the box itself
// unchanged. The ports here fail on every system alike (a missing path, an empty value, a
// simulated signal that cannot be played); port_state_posix_test.cpp adds Linux's devices.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "port_state_text.h"
#include "scoped_env.h"
#include "window_rig.h"

using valomer::link::OpenFailure;
using valomer::link::PortState;
using valomer::testing::Com;
using valomer::testing::ScopedEnv;
using valomer::testing::WindowRig;
using Stage = PortState::Stage;

// The settings file in a configuration folder of the test's own (XDG_CONFIG_HOME and APPDATA
// both point at it).
void WriteSettings(const QTemporaryDir& config, const QByteArray& lines) {
  QVERIFY(QDir(config.path()).mkpath(QStringLiteral("valomer")));
  QFile file(config.filePath(QStringLiteral("valomer/ports.conf")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(lines), lines.size());
}

class PortStateTest : public QObject {
  Q_OBJECT

 private slots:
  void eachReasonInSlovene_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("line");
    const auto row = [](const char* what, Stage stage, OpenFailure failure, const char* line) {
      QTest::newRow(what) << int(stage) << int(failure) << QString::fromUtf8(line);
    };
    row("in use", Stage::Open, OpenFailure::Unknown, "COM1: v uporabi");
    row("given back", Stage::Closed, OpenFailure::Unknown, "COM1: ni v uporabi");
    row("never opened", Stage::NotOpened, OpenFailure::Unknown, "COM1: ni v uporabi");
    row("held", Stage::Failed, OpenFailure::HeldElsewhere, "COM1: ni na voljo — vrata drži drug program");
    row("missing", Stage::Failed, OpenFailure::NoSuchPort, "COM1: ni na voljo — vrata ne obstajajo");
    row("denied", Stage::Failed, OpenFailure::AccessDenied, "COM1: ni na voljo — dostop do vrat ni dovoljen");
    row("no modem lines", Stage::Failed, OpenFailure::NotASerialPort, "COM1: ni na voljo — naprava ni serijska vrata");
    row("turned off", Stage::Failed, OpenFailure::NoPortChosen,
        "COM1: ni na voljo — v nastavitvah ni izbrana nobena naprava");
    row("settings unreadable", Stage::Failed, OpenFailure::SettingsRefused,
        "COM1: ni na voljo — nastavitev vrat ni bilo mogoče prebrati");
    row("bad value", Stage::Failed, OpenFailure::BadSetting, "COM1: ni na voljo — nastavitev vrat ni veljavna");
    row("anything else", Stage::Failed, OpenFailure::Unknown, "COM1: ni na voljo — vzrok ni znan");
  }
  void eachReasonInSlovene() {
    QFETCH(int, stage);
    QFETCH(int, failure);
    QFETCH(QString, line);
    QCOMPARE(valomer::window::PortStateLine(QStringLiteral("COM1"), PortState{Stage(stage), OpenFailure(failure)}),
             line);
  }

  // The box stays the system's own; the tooltip of the box that was clicked, and the port
  // dialog's lines, say why. The other port's state is said beside it.
  void theReasonShowsOnTheBoxAndInTheDialog_data() {
    QTest::addColumn<QByteArray>("com1");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("tip1");
    QTest::addColumn<QString>("tip2");
    QTest::newRow("a path with nothing there")
        << QByteArray(valomer::testing::kNoDeviceCom1) << QStringLiteral("COM1 not available")
        << QStringLiteral("COM1: ni na voljo — vrata ne obstajajo") << QStringLiteral("COM2: ni v uporabi");
    // An empty value, from the settings file: Windows keeps no empty variable (setting one to ""
    // removes it, and COM1 would then be the system's own).
    QTest::newRow("no device chosen") << QByteArray() << QStringLiteral("COM1 not available")
                                      << QStringLiteral("COM1: ni na voljo — v nastavitvah ni izbrana nobena naprava")
                                      << QStringLiteral("COM2: ni v uporabi");
    QTest::newRow("a signal the module cannot play")
        << QByteArray("sim:wave=chirp") << QStringLiteral("COM1 not available")
        << QStringLiteral("COM1: ni na voljo — nastavitev vrat ni veljavna") << QStringLiteral("COM2: ni v uporabi");
    QTest::newRow("it opens") << QByteArray("sim") << QString() << QStringLiteral("COM1: v uporabi")
                              << QStringLiteral("COM2: ni v uporabi");
  }
  void theReasonShowsOnTheBoxAndInTheDialog() {
    QFETCH(QByteArray, com1);
    QFETCH(QString, box);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toStdString());
    const ScopedEnv appData("APPDATA", QDir::toNativeSeparators(config.path()).toStdString());
    WriteSettings(config, "COM1 =\n");
    WindowRig rig(Com::Sim, Com::Sim);
    QCOMPARE(rig.form.Check2->toolTip(), QStringLiteral("COM2: v uporabi"));
    // A null value leaves COM1 to the test's settings file, which chooses no device.
    if (com1.isNull()) {
      qunsetenv("VALOMER_COM1");
    } else {
      qputenv("VALOMER_COM1", com1);
    }

    rig.form.Check1->click();
    QTEST(rig.form.Check1->toolTip(), "tip1");
    QTEST(rig.form.Check2->toolTip(), "tip2");
    QCOMPARE(rig.Boxes(), box.isEmpty() ? QStringList{} : QStringList{box + QStringLiteral(" | style 0 | no title")});

    rig.form.ChoosePorts();  // the recording seam cancels the dialog
    QCOMPARE(rig.seam.portQuestions.size(), std::size_t{1});
    QCOMPARE(rig.seam.portQuestions.front().portStates,
             (QStringList{rig.form.Check1->toolTip(), rig.form.Check2->toolTip()}));
  }

  // The start-up's fall-back: COM2 refused, COM1 tried; both boxes say why.
  void startUpWithNeitherPortSaysWhyForBoth() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toStdString());
    const ScopedEnv appData("APPDATA", QDir::toNativeSeparators(config.path()).toStdString());
    WriteSettings(config, "COM2 =\n");
    WindowRig rig;
    valomer::testing::UsePorts(Com::Missing, Com::Missing);
    qunsetenv("VALOMER_COM2");  // COM2 from the settings file above: no device chosen
    rig.form.Form_Load();
    QCOMPARE(rig.form.Check1->toolTip(), QStringLiteral("COM1: ni na voljo — vrata ne obstajajo"));
    QCOMPARE(rig.form.Check2->toolTip(), QStringLiteral("COM2: ni na voljo — v nastavitvah ni izbrana nobena naprava"));
  }
};

QTEST_MAIN(PortStateTest)
#include "port_state_test.moc"
