// The numbers the window shows follow one form whatever locale the process or the desktop has:
// a decimal comma, no thousands separator, Slovene's minus sign; and the trigger dialog's
// fields read and write them in that form too.

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QSpinBox>
#include <QTest>

#include "shown_numbers.h"
#include "trigger_dialog.h"

using valomer::window::Decimal;
using valomer::window::Whole;

class ShownNumbersTest : public QObject {
  Q_OBJECT

 private slots:
  // Under locales that group thousands or write a decimal point, as a process may be given.
  void initTestCase_data() {
    QTest::addColumn<QLocale>("processLocale");
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("Slovene") << QLocale(QLocale::Slovenian, QLocale::Slovenia);
  }
  void init() {
    QFETCH_GLOBAL(QLocale, processLocale);
    QLocale::setDefault(processLocale);
  }
  void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

  void numbers() {
    QCOMPARE(Whole(11000), QStringLiteral("11000"));
    QCOMPARE(Whole(0), QStringLiteral("0"));
    QCOMPARE(Whole(-12), QStringLiteral("−12"));
    QCOMPARE(Decimal(743.84, 1), QStringLiteral("743,8"));
    QCOMPARE(Decimal(10.0, 1), QStringLiteral("10,0"));
    QCOMPARE(Decimal(2199.8, 1), QStringLiteral("2199,8"));
    QCOMPARE(Decimal(12345.678, 2), QStringLiteral("12345,68"));
    QCOMPARE(Decimal(0.05, 2), QStringLiteral("0,05"));
    QCOMPARE(Decimal(-1.24, 1), QStringLiteral("−1,2"));
  }

  void theTriggerDialogsFields() {
    valomer::window::TriggerDialog dialog(
        valomer::scope::Trigger{valomer::scope::TriggerEdge::Rising, 128, 12.5}, nullptr);
    auto* wait = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("timeout"));
    auto* level = dialog.findChild<QSpinBox*>(QStringLiteral("level"));
    QVERIFY(wait != nullptr && level != nullptr);
    QCOMPARE(wait->text(), QStringLiteral("12,5 s"));
    QCOMPARE(level->text(), QStringLiteral("128"));
  }
};

QTEST_MAIN(ShownNumbersTest)
#include "shown_numbers_test.moc"
