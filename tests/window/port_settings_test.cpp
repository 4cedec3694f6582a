// Choosing the ports from the window: the plot area's menu entry asks the port dialog (here the
// recording seam answers), writes the user's settings file in a folder of the test's own, and
// opens the checked box's port afresh. Both port variables are set throughout, except where
// a test takes one away on purpose: then the window's ports go through a router over a
// recording platform, so that whatever the file says, no device is reached.

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

#include "diagnostics.h"
#include "failure_report.h"
#include "plot_area.h"
#include "recording_port.h"
#include "scoped_env.h"
#include "system_ports.h"
#include "window_rig.h"

using valomer::testing::Com;
using valomer::testing::ScopedEnv;
using valomer::testing::WindowRig;
using valomer::window::PortChoice;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Where the settings file's folder lies: the variable the link layer reads on each system.
#ifdef _WIN32
constexpr const char* kConfigHome = "APPDATA";
constexpr bool kOwnerOnlyFolders = false;  // an access list, not permission bits
constexpr bool kSymbolicLinks = false;     // QFile::link makes a shortcut file there
#else
constexpr bool kOwnerOnlyFolders = true;
constexpr bool kSymbolicLinks = true;
constexpr const char* kConfigHome = "XDG_CONFIG_HOME";
#endif

QAction* PortEntry(valomer::window::MainForm& form) {
  for (QAction* action : form.Picture1->actions()) {
    if (action->text() == QStringLiteral("Vrata COM1 in COM2 …")) return action;
  }
  return nullptr;
}

QString Read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no file)");
  return QString::fromUtf8(file.readAll());
}

void Write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

}  // namespace

class PortSettingsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> config_;
  std::unique_ptr<ScopedEnv> configHome_;

  QString SettingsPath() const { return config_->filePath(QStringLiteral("valomer/ports.conf")); }

 private slots:
  void init() {
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(config_->isValid());
    configHome_ = std::make_unique<ScopedEnv>(kConfigHome, config_->path().toStdString());
  }
  void cleanup() {
    configHome_.reset();
    config_.reset();
  }

  // The dialog is asked with the file's values, the file it goes to and the variables that
  // count instead; only the changed ports' lines are written, the user's own lines stay, and a
  // folder the program makes is its owner's alone.
  void choiceIsWrittenToTheSettingsFile_data() {
    QTest::addColumn<std::optional<QString>>("before");
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("com2");
    QTest::addColumn<QString>("askedCom1");
    QTest::addColumn<QString>("askedCom2");
    QTest::addColumn<QString>("after");
    const QString header = QString::fromUtf8(valomer::link::NewSettingsComment());
    QTest::newRow("no file yet") << std::optional<QString>() << QString() << QStringLiteral(" /dev/ttyUSB0 ")
                                 << QString() << QString() << header + "COM2 = /dev/ttyUSB0\n";
    QTest::newRow("one port changed, the rest kept")
        << std::optional<QString>(QStringLiteral("# mine\nCOM1 = /dev/ttyUSB7\nCOM2 =\n"))
        << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0") << QString()
        << QStringLiteral("/dev/ttyUSB7") << QString()
        << QStringLiteral("# mine\nCOM1 = /dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0\nCOM2 =\n");
    QTest::newRow("an emptied field: the platform's port again")
        << std::optional<QString>(QStringLiteral("COM1 = /dev/ttyUSB7\nCOM2 = sim\n")) << QString()
        << QStringLiteral("sim") << QStringLiteral("/dev/ttyUSB7") << QStringLiteral("sim")
        << QStringLiteral("COM2 = sim\n");
  }
  void choiceIsWrittenToTheSettingsFile() {
    QFETCH(std::optional<QString>, before);
    QFETCH(QString, com1);
    QFETCH(QString, com2);
    if (before) Write(SettingsPath(), before->toUtf8());
    WindowRig rig(Com::Missing, Com::Sim);
    rig.seam.portAnswer = PortChoice{com1, com2};
    QAction* entry = PortEntry(rig.form);
    QVERIFY(entry != nullptr);
    QVERIFY(entry->isEnabled());  // before any record
    entry->trigger();

    QCOMPARE(rig.seam.portQuestions.size(), std::size_t{1});
    const valomer::window::PortQuestion& asked = rig.seam.portQuestions.front();
    QTEST(asked.current.com1, "askedCom1");
    QTEST(asked.current.com2, "askedCom2");
    QCOMPARE(asked.settingsPath, QDir::toNativeSeparators(SettingsPath()));
    QCOMPARE(asked.overridingVariables, (QStringList{"VALOMER_COM1", "VALOMER_COM2"}));
    QTEST(Read(SettingsPath()), "after");
    QVERIFY2(rig.Boxes().isEmpty(), qPrintable(rig.Boxes().join(u'\n')));
    if (!before && kOwnerOnlyFolders) {
      QCOMPARE(QFileInfo(QFileInfo(SettingsPath()).absolutePath()).permissions() & 0x0077, QFile::Permissions());
    }
    // The checked box's port is opened afresh (here still by its variable).
    QCOMPARE(rig.ports.entries.filter(QStringLiteral("open ")), QStringList{"open COM2"});
  }

  // Cancelled, or saved as it was: the file is not touched and no port is opened.
  void nothingChangedWritesNothing_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("cancelled") << true;
    QTest::newRow("saved unchanged") << false;
  }
  void nothingChangedWritesNothing() {
    QFETCH(bool, cancelled);
    const QByteArray text = "# written by hand, without spaces\nCOM1=/dev/ttyUSB7\n";
    Write(SettingsPath(), text);
    WindowRig rig(Com::Missing, Com::Sim);
    if (!cancelled) rig.seam.portAnswer = PortChoice{QStringLiteral("/dev/ttyUSB7"), {}};
    rig.form.ChoosePorts();
    QCOMPARE(rig.seam.portQuestions.size(), std::size_t{1});
    QCOMPARE(Read(SettingsPath()).toUtf8(), text);
    QVERIFY(rig.ports.entries.isEmpty());
    QVERIFY(rig.Boxes().isEmpty());
  }

  // With VALOMER_COM2 taken away, the port chosen in the dialog is the one the window opens
  // at once: here the simulated module, through a router over a recording platform.
  void theChoiceCountsAtOnce() {
    valomer::link::PortRouter router(std::make_unique<valomer::testing::RecordingPort>(),
                                     valomer::link::ProcessEnvironment);
    const Module1::ScopedPortServices routed = Module1::UsePortServices(router);
    const ScopedEnv noCom2("VALOMER_COM2", std::nullopt);
    WindowRig rig;  // no start-up: COM2's box is checked, no port is open
    rig.seam.portAnswer = PortChoice{{}, QStringLiteral("sim:wave=dc,offset=77")};
    rig.form.ChoosePorts();
    QCOMPARE(rig.seam.portQuestions.front().overridingVariables, QStringList{"VALOMER_COM1"});
    QCOMPARE(rig.ports.OpenPorts(), QStringList{"COM2"});
    QVERIFY(router.Simulated().Module("COM2") != nullptr);
    QVERIFY(rig.form.Check2->isChecked());
    QVERIFY(rig.Boxes().isEmpty());
  }

  // What stands at the file's place but cannot be read whole is neither shown as no setting
  // nor written over: the dialog is not asked, a box names the file, and it stays as it was.
  void aFileThatCannotBeReadIsNotWrittenOver_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link in a circle") << "loop";
  }
  void aFileThatCannotBeReadIsNotWrittenOver() {
    QFETCH(QString, what);
    const QString path = SettingsPath();
    QVERIFY(QDir().mkpath(what == QStringLiteral("folder") ? path : QFileInfo(path).absolutePath()));
    if (what == QStringLiteral("loop")) {
      if (!kSymbolicLinks) QSKIP("no symbolic links here");
      QVERIFY(QFile::link(QStringLiteral("loop"), path));
      QVERIFY(QFile::link(QStringLiteral("ports.conf"), QFileInfo(path).absolutePath() + QStringLiteral("/loop")));
    }
    WindowRig rig(Com::Missing, Com::Sim);
    rig.seam.portAnswer = PortChoice{QStringLiteral("/dev/ttyUSB0"), {}};
    rig.form.ChoosePorts();
    QVERIFY(rig.seam.portQuestions.empty());
    QCOMPARE(rig.Boxes(), QStringList{QStringLiteral("Nastavitve vrat ni bilo mogoče prebrati:\n%1 | style 0 | no title")
                                          .arg(QDir::toNativeSeparators(path))});
    const QFileInfo after(path);
    QVERIFY(what == QStringLiteral("folder") ? after.isDir() : after.isSymLink());
    QVERIFY(rig.ports.entries.isEmpty());
  }

  // A settings file that is there but cannot be read whole (here a folder stands at its place)
  // opens no port: the box says the port is not available, as for any port that does not
  // open, and the line on stderr names the file and why. The user's COM1 is not replaced by the
  // platform's own port: the router's recording platform is never asked.
  void aFileThatCannotBeReadOpensNoPort() {
    QVERIFY(QDir().mkpath(SettingsPath()));
    auto platform = std::make_unique<valomer::testing::RecordingPort>();
    valomer::testing::RecordingPort& recorded = *platform;
    const std::string configHome = config_->path().toStdString();
    const valomer::link::Environment environment = [&](const std::string& variable) -> std::optional<std::string> {
      if (variable == kConfigHome) return configHome;
      return std::nullopt;
    };
    valomer::link::PortRouter router(std::move(platform), environment);
    const Module1::ScopedPortServices routed = Module1::UsePortServices(router);
    std::FILE* stream = std::tmpfile();
    QVERIFY(stream != nullptr);
    const valomer::base::DiagnosticsSink before = valomer::base::SetDiagnosticsSink({"valomer", stream});
    {
      WindowRig rig;  // no start-up: COM2's box is checked, no port is open
      rig.form.Check1->click();
      QCOMPARE(rig.Boxes(), QStringList{"COM1 not available | style 0 | no title"});
      QVERIFY(!rig.form.Check1->isChecked());
    }
    valomer::base::SetDiagnosticsSink(before);
    std::rewind(stream);
    QByteArray said;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) said.append(static_cast<char>(c));
    std::fclose(stream);
    QCOMPARE(QString::fromUtf8(said),
             QStringLiteral("valomer: COM1: not available (settings file %1: is a folder)\n")
                 .arg(QString::fromStdString(valomer::link::Printable(valomer::link::PortSettingsPath(environment)))));
    QCOMPARE(recorded.Count(valomer::testing::RecordingPort::Kind::Open), std::size_t{0});
  }

  // A user's folder named outside ASCII: the choice is written there, read back into the next
  // dialog, and the port opened by it. (On Windows the ANSI form of "Tomaž" named another file,
  // so the file was written and then "could not be read"; that of "Иван" held question marks,
  // and nothing was saved.)
  void choiceIsReadBackFromAUsersFolder_data() {
    QTest::addColumn<QString>("user");
    QTest::newRow("Tomaž") << QStringLiteral("Tomaž");
    QTest::newRow("Иван") << QStringLiteral("Иван");
  }
  void choiceIsReadBackFromAUsersFolder() {
    QFETCH(QString, user);
    const QString home = config_->filePath(user);
    QVERIFY(QDir().mkpath(home));
    const ScopedEnv userHome(kConfigHome, home.toStdString());
    const QString settings = home + QStringLiteral("/valomer/ports.conf");
    valomer::link::PortRouter router(std::make_unique<valomer::testing::RecordingPort>(),
                                     valomer::link::ProcessEnvironment);
    const Module1::ScopedPortServices routed = Module1::UsePortServices(router);
    const ScopedEnv noCom2("VALOMER_COM2", std::nullopt);
    WindowRig rig;  // no start-up: COM2's box is checked, no port is open
    rig.seam.portAnswer = PortChoice{{}, QStringLiteral("sim:wave=dc,offset=77")};
    rig.form.ChoosePorts();
    QVERIFY2(rig.Boxes().isEmpty(), qPrintable(rig.Boxes().join(u'\n')));
    QVERIFY2(Read(settings).endsWith(QStringLiteral("\nCOM2 = sim:wave=dc,offset=77\n")), qPrintable(Read(settings)));
    QCOMPARE(rig.ports.OpenPorts(), QStringList{"COM2"});
    QVERIFY(router.Simulated().Module("COM2") != nullptr);

    rig.seam.portAnswer.reset();  // asked again, and cancelled
    rig.form.ChoosePorts();
    QVERIFY2(rig.Boxes().isEmpty(), qPrintable(rig.Boxes().join(u'\n')));
    QCOMPARE(rig.seam.portQuestions.size(), std::size_t{2});
    QCOMPARE(rig.seam.portQuestions.back().current.com2, QStringLiteral("sim:wave=dc,offset=77"));
    QCOMPARE(rig.seam.portQuestions.back().settingsPath, QDir::toNativeSeparators(settings));
  }

  // What cannot be saved is said in a box, with the reason in Slovene, and nothing is written.
  // A read-only folder or file stops only an ordinary user: as root those rows are skipped
  // (tests/window/CMakeLists.txt runs them as nobody too).
  void failuresAreToldInABox_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("said");    // where the box's text begins
    QTest::addColumn<QString>("reason");  // its last paragraph; %1 is the test's folder
    const QString notSaved = QStringLiteral("Nastavitve vrat ni bilo mogoče shraniti:\n");
    QTest::newRow("the folder cannot be made") << "folder" << notSaved
        << "mape %1/not-a-folder ni bilo mogoče narediti: na njenem mestu je datoteka";
    QTest::newRow("the valomer folder in a read-only folder") << "read-only parent" << notSaved
        << "mape %1/read-only/valomer ni bilo mogoče narediti: v mapo %1/read-only ni dovoljeno pisati";
    QTest::newRow("a read-only valomer folder") << "read-only folder" << notSaved
        << "v mapo %1/valomer ni dovoljeno pisati";
    QTest::newRow("a read-only file") << "read-only file" << notSaved << "datoteke ni dovoljeno spreminjati";
    QTest::newRow("a control character") << "control" << "Ime naprave ne sme vsebovati kontrolnih znakov." << QString();
    QTest::newRow("no home folder") << "home" << "Nastavitve vrat ni kam shraniti: domača mapa ni znana." << QString();
  }
  void failuresAreToldInABox() {
    QFETCH(QString, failure);
    QFETCH(QString, said);
    QFETCH(QString, reason);
    // A plain file where the configuration folder should be: no folder can be made under it,
    // not even by root.
    const QString blocker = config_->filePath(QStringLiteral("not-a-folder"));
    Write(blocker, "x");
    std::optional<ScopedEnv> xdg;
    std::optional<ScopedEnv> home;
    if (failure == QStringLiteral("folder")) xdg.emplace(kConfigHome, blocker.toStdString());
    if (failure == QStringLiteral("home")) {
      xdg.emplace(kConfigHome, std::nullopt);
      home.emplace("HOME", std::nullopt);
    }
    // The folder or file made read-only, and given back its rights afterwards (else an ordinary
    // user could not take the test's folder away).
    QString locked;
    const QByteArray before = "COM1 = /dev/ttyUSB7\n";
    if (failure == QStringLiteral("read-only parent")) {
      locked = config_->filePath(QStringLiteral("read-only"));
      QVERIFY(QDir().mkpath(locked));
      xdg.emplace(kConfigHome, locked.toStdString());
    }
    if (failure == QStringLiteral("read-only folder")) {
      locked = QFileInfo(SettingsPath()).absolutePath();
      QVERIFY(QDir().mkpath(locked));
    }
    if (failure == QStringLiteral("read-only file")) {
      Write(SettingsPath(), before);
      locked = SettingsPath();
    }
    const auto rights = [&](bool writable) {
      QFile::Permissions bits = QFile::ReadOwner | (writable ? QFile::WriteOwner : QFile::Permissions());
      if (QFileInfo(locked).isDir()) bits |= QFile::ExeOwner;
      return QFile::setPermissions(locked, bits);
    };
    const auto unlock = qScopeGuard([&] {
      if (!locked.isEmpty()) rights(true);
    });
    if (!locked.isEmpty()) {
      if (!kOwnerOnlyFolders) QSKIP("Windows keeps who may write in access lists, not in these bits");
      QVERIFY(rights(false));
      if (QFileInfo(locked).isWritable()) QSKIP("this user (root?) writes there all the same: nothing to refuse");
    }
    const QString wasThere = Read(SettingsPath());
    WindowRig rig(Com::Missing, Com::Sim);
    rig.seam.portAnswer = PortChoice{failure == QStringLiteral("control") ? QStringLiteral("/dev/ttyUSB0\x1b[2J") : QStringLiteral("/dev/ttyUSB0"), {}};
    rig.form.ChoosePorts();
    QCOMPARE(rig.seam.boxes.size(), std::size_t{1});
    const QString prompt = rig.seam.boxes.front().prompt;
    QVERIFY2(prompt.startsWith(said), qPrintable(prompt));
    if (!reason.isEmpty()) QCOMPARE(prompt.section(QStringLiteral("\n\n"), -1), QDir::toNativeSeparators(QString(reason).replace(QStringLiteral("%1"), config_->path())));
    QCOMPARE(Read(SettingsPath()), wasThere);
    QVERIFY(rig.ports.entries.isEmpty());
  }
};

QTEST_MAIN(PortSettingsTest)
#include "port_settings_test.moc"
