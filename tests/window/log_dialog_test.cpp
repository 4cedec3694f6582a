// The log dialog: a log empties its file as it starts, so a typed name of a file that exists is
// taken only once the user has agreed to replace it.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "log_dialog.h"

using valomer::window::LogChoice;
using valomer::window::LogDialog;

class LogDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void existingFileIsReplacedOnlyWhenAgreed_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("answer");  // the question's button clicked; none when no question
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a new file: no question") << false << QString() << true;
    QTest::newRow("an existing file, kept") << true << QStringLiteral("Prekliči") << false;
    QTest::newRow("an existing file, replaced") << true << QStringLiteral("Zamenjaj") << true;
  }
  void existingFileIsReplacedOnlyWhenAgreed() {
    QFETCH(bool, exists);
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("valomer-log.csv"));
    if (exists) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("yesterday's log\n");
    }
    LogChoice proposed;
    proposed.path = path;
    LogDialog dialog(proposed, nullptr);

    QString asked;
    bool answered = false;
    // The question is modal: answered from the event loop it runs, or the test ends.
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != QStringLiteral("replaceQuestion")) return;
      asked = box->text();
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answer) button->click();
      }
      answered = true;
    });
    answerer.start();
    QTimer guard;  // the question left unanswered ends the test rather than hang
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    guard.start(10'000);

    dialog.accept();
    answerer.stop();
    QCOMPARE(answered, exists);
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    if (exists) QVERIFY2(asked.contains(QStringLiteral("že obstaja")), qPrintable(asked));
    QFile file(path);
    if (exists) {  // the dialog itself never touches the file
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), QByteArray("yesterday's log\n"));
    }
  }
};

QTEST_MAIN(LogDialogTest)
#include "log_dialog_test.moc"
