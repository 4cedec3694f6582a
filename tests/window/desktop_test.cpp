// The desktop's side of the operator seam: real modal boxes and their dismissal, the file
// dialog that asks where to save, the cue files beside the program and their playback on a
// machine that may have no sound at all.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <functional>

#include "allgemein.h"
#include "desktop_seam.h"
#include "operator_seam.h"
#include "window_rig.h"

using valomer::window::DesktopSeam;

namespace {

// What PlayWaveFile gives for a file it cannot play. On Linux it is refused before libcanberra
// sees it (0); Windows' sndPlaySound sounds the default alert in its place and reports that it
// played.
#ifdef _WIN32
constexpr std::int32_t kUnplayableCue = 1;
#else
constexpr std::int32_t kUnplayableCue = 0;
#endif

QMessageBox* OpenBox() {
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Runs `look` once the box that `show` opens is up, then lets the operator press OK. Should
// the box never close, a last resort closes it so the test fails instead of hanging.
bool WithOpenBox(const std::function<void()>& show, const std::function<void(QMessageBox&)>& look) {
  bool stuck = false;
  QTimer::singleShot(0, [&] {
    if (QMessageBox* box = OpenBox()) {
      look(*box);
      if (OpenBox() == box) box->button(QMessageBox::Ok)->click();
    }
  });
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    stuck = true;
    if (QMessageBox* box = OpenBox()) box->done(0);
  });
  rescue.start(10000);
  show();
  return !stuck;
}

// Asks for a file name through the desktop seam and runs `act` on the dialog once it is up.
// Should the dialog never close, a last resort rejects it so the test fails instead of hanging.
QString AskWithDialog(const QString& suggestedPath, const std::function<void(QFileDialog&)>& act, bool& stuck) {
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) act(*dialog);
  });
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    stuck = true;
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  rescue.start(10000);
  return DesktopSeam::Instance().AskSaveFileName(QStringLiteral("Shrani meritev"), suggestedPath,
                                                  QStringLiteral("Meritve CSV (*.csv);;Vse datoteke (*)"));
}

// Every test here runs the desktop's real modal boxes and dialogs, which wait for an operator.
// A box that the test did not expect (a start-up that fails, say) would wait for ever, and
// the run with it: the watchdog closes whatever modal window is still open after a while,
// and the test fails for it.
class ModalWatchdog {
 public:
  static constexpr int kPatienceMs = 10000;

  ModalWatchdog() {
    timer_.setInterval(kPatienceMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseWhatIsOpen(); });
  }
  void Start() {
    stuck_.clear();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  // What had to be closed, one line each; empty when nothing was.
  QString Stuck() const { return stuck_; }

 private:
  void CloseWhatIsOpen() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
      const auto* box = qobject_cast<QMessageBox*>(modal);
      stuck_ += QStringLiteral("%1 \"%2\" (%3) was still open after %4 ms\n")
                    .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                         box != nullptr ? box->text() : QString())
                    .arg(kPatienceMs);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Rejected);
      } else {
        modal->close();
      }
      QCoreApplication::processEvents();
      if (QApplication::activeModalWidget() == modal) break;  // it will not go; the test fails anyway
    }
  }

  QTimer timer_;
  QString stuck_;
};

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

  ModalWatchdog watchdog_;

 private slots:
  // The toolkit's file dialog keeps its history in the user's settings: here in a test area.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() { watchdog_.Start(); }
  void cleanup() {
    watchdog_.Stop();
    QVERIFY2(watchdog_.Stuck().isEmpty(), qPrintable(watchdog_.Stuck()));
  }

  void messageBoxes_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("ownTitle");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("windowTitle");
    QTest::newRow("port message: OK only, no icon, application title")
        << 0 << false << int{QMessageBox::NoIcon} << "Valomer";
    QTest::newRow("hint: information icon, own title")
        << 64 << true << int{QMessageBox::Information} << "Avtor: Morvek";
  }
  void messageBoxes() {
    QFETCH(int, style);
    QFETCH(bool, ownTitle);
    const std::optional<QString> title =
        ownTitle ? std::optional<QString>(QStringLiteral("Avtor: Morvek")) : std::nullopt;
    QString text;
    int icon = -1;
    QString windowTitle;
    QList<QAbstractButton*> buttons;
    const bool closed = WithOpenBox(
        [&] { DesktopSeam::Instance().ShowMessage(QStringLiteral("first line   \rsecond"), style, title); },
        [&](QMessageBox& box) {
          text = box.text();
          icon = int{box.icon()};
          windowTitle = box.windowTitle();
          buttons = box.buttons();
        });
    QVERIFY(closed);
    QCOMPARE(text, QStringLiteral("first line   \nsecond"));  // the lone CR breaks the line
    QTEST(icon, "icon");
    QTEST(windowTitle, "windowTitle");
    QCOMPARE(buttons.size(), 1);
  }

  // A box is wide enough to show its whole title beside a window manager's frame icon and its
  // minimize, maximize and close buttons (each at least as wide as the style's title bar is
  // high), however short its text. A box without an icon starts its text at the left margin,
  // where a standard box puts it.
  void boxFitsItsTitleAndTextSitsAtTheMargin_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("title");
    QTest::newRow("start hint")
        << 64 << QStringLiteral("Vključi zunanji modul          \rin nato pritisni start !")
        << QStringLiteral("Osciloskop ni vključen !");
    QTest::newRow("About box") << 64 << QStringLiteral("Digitalni osciloskop        \rna računalniku")
                               << QStringLiteral("Avtor: Morvek");
    QTest::newRow("port message") << 0 << QStringLiteral("COM Interface Error") << QString();
    QTest::newRow("long title, short text") << 0 << QStringLiteral("OK?")
                                            << QStringLiteral("A title much longer than its prompt");
  }
  void boxFitsItsTitleAndTextSitsAtTheMargin() {
    QFETCH(int, style);
    QFETCH(QString, prompt);
    QFETCH(QString, title);
    QString windowTitle;
    int width = 0;
    int titleRoom = 0;
    int textLeft = -1;
    int margin = -1;
    const bool closed = WithOpenBox(
        [&] {
          DesktopSeam::Instance().ShowMessage(prompt, style,
                                              title.isEmpty() ? std::nullopt : std::optional(title));
        },
        [&](QMessageBox& box) {
          windowTitle = box.windowTitle();
          width = box.width();
          QFont bold = box.font();
          bold.setBold(true);
          titleRoom = QFontMetrics(bold).horizontalAdvance(windowTitle) +
                      4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
          // The leftmost ink of the text, above the row of buttons.
          const QImage image = box.grab().toImage();
          const int textBottom = box.findChild<QDialogButtonBox*>()->geometry().top();
          for (int x = 0; x < image.width() && textLeft < 0; ++x) {
            for (int y = 0; y < textBottom; ++y) {
              if (qGray(image.pixel(x, y)) < 100) {
                textLeft = x;
                break;
              }
            }
          }
          margin = box.layout()->contentsMargins().left();
        });
    QVERIFY(closed);
    QVERIFY2(width >= titleRoom, qPrintable(QStringLiteral("%1 pixels wide for \"%2\", which needs %3")
                                                .arg(width).arg(windowTitle).arg(titleRoom)));
    if (style == 0) {
      QVERIFY2(textLeft >= margin && textLeft <= margin + 3,
               qPrintable(QStringLiteral("the text starts at x %1, the margin is %2").arg(textLeft).arg(margin)));
    }
  }

  void dismissClosesTheOpenBox() {
    DesktopSeam::Instance().DismissOpenBox();  // nothing open: nothing happens
    const bool closed = WithOpenBox(
        [] { DesktopSeam::Instance().ShowMessage(QStringLiteral("COM Interface Error"), 0, std::nullopt); },
        [](QMessageBox&) { DesktopSeam::Instance().DismissOpenBox(); });
    QVERIFY(closed);
    QVERIFY(OpenBox() == nullptr);
  }

  // The save dialog opens in the suggested folder on the suggested name, asks before replacing
  // a file, and gives a name typed without a suffix the suggested one.
  void saveDialogOffersTheSuggestedFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder;
    QString offered;
    QStringList filters;
    bool savesAndConfirms = false;
    bool stuck = false;
    const QString chosen = AskWithDialog(dir.filePath(QStringLiteral("valomer-20261213-140512.csv")),
                                         [&](QFileDialog& dialog) {
                                           folder = dialog.directory().absolutePath();
                                           offered = dialog.selectedFiles().value(0);
                                           filters = dialog.nameFilters();
                                           savesAndConfirms = dialog.acceptMode() == QFileDialog::AcceptSave &&
                                                              !dialog.testOption(QFileDialog::DontConfirmOverwrite);
                                           dialog.selectFile(QStringLiteral("typed"));
                                           static_cast<QDialog&>(dialog).accept();  // the Save button
                                         },
                                         stuck);
    QVERIFY(!stuck);
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
    QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("valomer-20261213-140512.csv"));
    QCOMPARE(filters, (QStringList{"Meritve CSV (*.csv)", "Vse datoteke (*)"}));
    QVERIFY(savesAndConfirms);
    QCOMPARE(QFileInfo(chosen).fileName(), QStringLiteral("typed.csv"));
  }

  // Cancelled, or closed because the program is ending: no name.
  void saveDialogClosedGivesNoName_data() {
    QTest::addColumn<bool>("dismissed");
    QTest::newRow("cancelled by the operator") << false;
    QTest::newRow("dismissed as the program ends") << true;
  }
  void saveDialogClosedGivesNoName() {
    QFETCH(bool, dismissed);
    QTemporaryDir dir;
    bool stuck = false;
    const QString chosen = AskWithDialog(dir.filePath(QStringLiteral("r.csv")),
                                         [dismissed](QFileDialog& dialog) {
                                           if (dismissed) {
                                             DesktopSeam::Instance().DismissOpenBox();
                                           } else {
                                             dialog.reject();
                                           }
                                         },
                                         stuck);
    QVERIFY(!stuck);
    QVERIFY(chosen.isEmpty());
  }

  // The port dialog offers the devices found in each port's field, starts on the present
  // choice, says which variables count instead and where the choice is kept, and gives back
  // what the fields hold on "Shrani"; cancelled or dismissed, nothing.
  void portDialog_data() {
    QTest::addColumn<QString>("close");
    QTest::newRow("saved") << "save";
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("dismissed as the program ends") << "dismiss";
  }
  void portDialog() {
    QFETCH(QString, close);
    valomer::window::PortQuestion question;
    question.current = {QStringLiteral("/dev/ttyUSB7"), QString()};
    // A port as Windows names it, then devices as Linux names them (their own labels).
    question.candidates = {{QStringLiteral("USB Serial Port (COM5)"), QStringLiteral("COM5")},
                           {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"),
                            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0")},
                           {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0")}};
    question.portStates = {QStringLiteral("COM1: ni na voljo — vrata drži drug program"),
                           QStringLiteral("COM2: v uporabi")};
    question.settingsPath = QStringLiteral("/home/ana/.config/valomer/ports.conf");
    question.overridingVariables = {QStringLiteral("VALOMER_COM2")};
    QString title;
    QStringList offered;
    QString startsOn;
    QStringList notes;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      title = dialog->windowTitle();
      auto* com1 = dialog->findChild<QComboBox*>(QStringLiteral("com1"));
      auto* com2 = dialog->findChild<QComboBox*>(QStringLiteral("com2"));
      if (com1 == nullptr || com2 == nullptr) return;
      for (int i = 0; i < com2->count(); ++i) offered << com2->itemText(i);
      startsOn = com1->currentText() + u'|' + com2->currentText();
      for (const QLabel* label : dialog->findChildren<QLabel*>()) notes << label->text();
      com2->setCurrentIndex(0);  // picks the port by its label
      com1->setEditText(QStringLiteral("  sim  "));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (close == QStringLiteral("save")) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
      } else if (close == QStringLiteral("cancel")) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
      } else {
        DesktopSeam::Instance().DismissOpenBox();
      }
    });
    const std::optional<valomer::window::PortChoice> choice = DesktopSeam::Instance().AskPorts(question);
    QCOMPARE(title, QStringLiteral("Vrata COM1 in COM2"));
    QCOMPARE(offered,
             (QStringList{question.candidates[0].label, question.candidates[1].label, question.candidates[2].label}));
    QCOMPARE(startsOn, QStringLiteral("/dev/ttyUSB7|"));
    QVERIFY2(notes.join(u'\n').contains(QStringLiteral("VALOMER_COM2")), qPrintable(notes.join(u'\n')));
    QVERIFY2(notes.join(u'\n').contains(question.settingsPath), qPrintable(notes.join(u'\n')));
    QVERIFY2(notes.contains(question.portStates.join(u'\n')), qPrintable(notes.join(u'\n')));
    QCOMPARE(choice.has_value(), close == QStringLiteral("save"));
    if (choice) {
      QCOMPARE(choice->com1, QStringLiteral("sim"));
      QCOMPARE(choice->com2, QStringLiteral("COM5"));  // the port's name, not its label
    }
  }

  // The exit timer falls due while the start hint is open: the program ends at once, the box
  // goes with it, and the port is left at rest.
  void tickWhileTheHintIsOpenEndsAtOnce() {
    valomer::testing::PortLog ports;
    valomer::window::MainForm form;
    valomer::testing::UsePorts(valomer::testing::Com::Missing, valomer::testing::Com::Sim);
    form.Form_Load();  // COM2 opens: no box
    QVERIFY2(watchdog_.Stuck().isEmpty(), qPrintable(watchdog_.Stuck()));
    form.Image1_Click();
    form.Image2_Click();
    ports.entries.clear();
    bool ended = false;
    const bool closed = WithOpenBox([&] { form.Command1_MouseMove(); },
                                    [&](QMessageBox&) {
                                      form.Timer1_Timer();
                                      ended = form.IsUnloaded() && OpenBox() == nullptr;
                                    });
    QVERIFY(closed);
    QVERIFY(ended);
    QCOMPARE(ports.entries, (QStringList{"COM2 TXD=0", "COM2 RTS=0", "COM2 DTR=0", "close COM2"}));
  }

  // The cues lie beside the executable, as the program looks for them, and are short PCM
  // wave files that any player takes.
  void cueFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("3.wav") << "3.wav";
    QTest::newRow("6.wav") << "6.wav";
  }
  void cueFiles() {
    QFETCH(QString, name);
    QFile file(Allgemein::CuePath(name));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray wav = file.readAll();
    QVERIFY(wav.size() > 44 && wav.size() < 8192);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    QCOMPARE(u16(20), quint16{1});  // PCM
    QCOMPARE(u16(22), quint16{1});  // mono
    QVERIFY(u32(24) == 8000 || u32(24) == 11025);
    QVERIFY(u16(34) == 8 || u16(34) == 16);
    const double seconds = double(u32(40)) / double(u32(28));
    QVERIFY(seconds > 0.02 && seconds < 0.5);
  }

  // Missing or foreign files are refused at once (the alert sound stands in); real cues are
  // taken or, with no sound output, quietly dropped; either way the caller goes on.
  void playback() {
    QTemporaryDir dir;
    QFile foreign(dir.filePath(QStringLiteral("3.wav")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("not a wave file at all");
    foreign.close();
    QCOMPARE(valomer::window::PlayWaveFile(dir.filePath(QStringLiteral("missing.wav"))),
             kUnplayableCue);
    QCOMPARE(valomer::window::PlayWaveFile(foreign.fileName()), kUnplayableCue);

    valomer::window::PlayWaveFile(Allgemein::CuePath(QStringLiteral("6.wav")));
    valomer::window::PlayWaveFile(Allgemein::CuePath(QStringLiteral("3.wav")));
    valomer::window::PlayWaveFile(Allgemein::CuePath(QStringLiteral("3.wav")));
    QTest::qWait(50);  // let the player load and start, if it can
  }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
