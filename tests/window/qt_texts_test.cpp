// Qt's own texts speak the window's language: once Qt's Slovene catalog is installed, as the
// program does at its start, the save dialog's buttons and labels and a message box's button
// read Slovene beside the window's own Slovene texts, whatever locale the test runs in.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "desktop_seam.h"
#include "qt_texts.h"

namespace {

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

}  // namespace

class QtTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);  // the file dialog's history in a test area
    QVERIFY2(valomer::window::InstallQtSloveneTexts(),
             "Qt's Slovene catalog qt_sl.qm not found: qt6-translations-l10n (scripts/install-deps.sh)");
  }

  // The dialog that asks where to save: "Shrani" and "Prekliči", "Išči v:" and the name and
  // type labels, no English left on its buttons.
  void theSaveDialogSpeaksSlovene() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList buttons;
    QStringList labels;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen = true;
      if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
        for (const QAbstractButton* button : box->buttons()) buttons << WithoutMnemonic(button->text());
      }
      for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        if (auto* label = dialog->findChild<QLabel*>(QLatin1String(name))) labels << WithoutMnemonic(label->text());
      }
      dialog->reject();
    });
    QTimer rescue;  // should the dialog not close, it is closed so that the test fails, not hangs
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    rescue.start(10000);
    valomer::window::DesktopSeam::Instance().AskSaveFileName(QStringLiteral("Shrani meritev"),
                                                              dir.filePath(QStringLiteral("r.csv")),
                                                              QStringLiteral("Meritve CSV (*.csv)"));
    QVERIFY(seen);
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("Prekliči"), QStringLiteral("Shrani")}));
    QCOMPARE(labels, (QStringList{QStringLiteral("Išči v:"), QStringLiteral("Ime datoteke:"),
                                  QStringLiteral("Datoteke vrste:")}));
  }

  // A message box's one button: "V redu", not "OK".
  void aBoxButtonSpeaksSlovene() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Valomer"), QStringLiteral("Besedilo"), QMessageBox::Ok);
    QCOMPARE(WithoutMnemonic(box.button(QMessageBox::Ok)->text()), QStringLiteral("V redu"));
  }
};

QTEST_MAIN(QtTextsTest)
#include "qt_texts_test.moc"
