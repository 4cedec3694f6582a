// The reasons a file is refused as a record, in the box's words: each fault the reader gives,
// with its values, as one sentence in Slovene. What a reason quotes of the file is shown as it
// is, a "%1" or a "č" in it among them.

#include <QObject>
#include <QString>
#include <QTest>
#include <string>
#include <utility>

#include "csv_refusal.h"
#include "record.h"

using valomer::scope::CsvFault;
using valomer::scope::CsvRefusal;

// Registering the struct with Qt's metatype system lets QTest::addColumn and QFETCH carry a whole
// CsvRefusal as one column of the data table.
Q_DECLARE_METATYPE(valomer::scope::CsvRefusal)

namespace {

// A refusal of `fault` with the values it names; the line is no part of the reason.
CsvRefusal Refusal(CsvFault fault, std::string excerpt = {}, long long number = 0, long long expected = 0,
                   int msPerDivision = 0, double slotMs = 0.0) {
  // Every field the chosen fault does not use keeps its zero or empty default, so each expected
  // sentence shows only what that fault draws on.
  CsvRefusal refusal;
  // The line is set to a value that appears in none of the expected sentences, so a reason that
  // quoted it would fail every row.
  refusal.line = 12;
  refusal.fault = fault;
  // Rows whose fault quotes nothing pass {} here, and the numeric fields after it stay 0.
  refusal.excerpt = std::move(excerpt);
  // The meaning of number and expected depends on the fault: for SampleCountNotTheLength, 551 and
  // 550 with 10 ms/div become "551 ... pri 10 ms/div (550)"; for TimeOffItsSlot, number is the
  // sample's index, 3, shown as "3. vzorca".
  refusal.number = number;
  refusal.expected = expected;
  refusal.msPerDivision = msPerDivision;
  // Only TimeOffItsSlot reads slotMs. The row built from 549 * 0.2 checks that the reason prints
  // it to one decimal as 109.8, not as the double's full digits.
  refusal.slotMs = slotMs;
  return refusal;
}

}  // namespace

// A table-driven check of CsvRefusalReason: one row for each fault, plus two rows whose excerpts
// hold a Qt place marker and Slovene letters, and each row compares the whole sentence.
class CsvRefusalTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs this before wordsEachFault and then runs the test once for each row added here.
  void wordsEachFault_data() {
    QTest::addColumn<CsvRefusal>("refusal");
    QTest::addColumn<QString>("reason");
    // A local struct keeps each row's name, refusal and expected sentence side by side; the loop
    // below hands them to QTest in the order the columns were declared.
    const struct {
      const char* name;
      CsvRefusal refusal;
      // Expected reasons are QStringLiteral, so the Slovene letters and the guillemets are
      // compared as Unicode text rather than as bytes.
      QString reason;
    } rows[] = {
        {"CR-only line ends", Refusal(CsvFault::CrOnlyLineEnds),
         QStringLiteral("vrstice se končajo z znakom CR brez LF (kot v starih datotekah Mac OS); meritev ima na "
                        "koncu vsake vrstice LF ali CR LF.")},
        {"a cut line", Refusal(CsvFault::CutLine, "109.8,3"),
         QStringLiteral("datoteka se konča sredi vrstice »109.8,3« (brez znaka za novo vrstico): meritev je odrezana.")},
        {"a control character in a header line", Refusal(CsvFault::ControlInHeader, "# port: CO\\rM2"),
         QStringLiteral("v vrstici glave je kontrolni znak: »# port: CO\\rM2«.")},
        {"a time taken that is no time", Refusal(CsvFault::TakenNoTime, "2026-13-45T14:42:03Z"),
         QStringLiteral("čas zajema »2026-13-45T14:42:03Z« ni datum in čas UTC v obliki LLLL-MM-DDTHH:MM:SSZ.")},
        {"a time taken past the clock", Refusal(CsvFault::TakenOutOfClock, "2300-01-01T00:00:00Z"),
         QStringLiteral("čas zajema »2300-01-01T00:00:00Z« je zunaj obsega ure programa.")},
        {"a sample count that is no number", Refusal(CsvFault::SampleCountNoNumber, "many"),
         QStringLiteral("število vzorcev »many« ni celo število.")},
        {"a late count that is no count", Refusal(CsvFault::LateCountNoCount, "-5"),
         QStringLiteral("število zamujenih vzorcev »-5« ni celo število, 0 ali več.")},
        {"a worst lateness that is no time", Refusal(CsvFault::WorstLatenessNoTime, "nan ms"),
         QStringLiteral("največja zamuda »nan ms« ni število ms med 0 in 86400000.")},
        {"a trigger that is none", Refusal(CsvFault::TriggerNoEdge, "sideways 40"),
         QStringLiteral("proženje »sideways 40« ni »rising« ali »falling« z nivojem od 1 do 254.")},
        {"another header", Refusal(CsvFault::NotTheHeader, "name,age"),
         QStringLiteral("namesto glave »time_ms,value,started_ms« ali »time_ms,value« stoji »name,age«.")},
        {"no header", Refusal(CsvFault::NoHeader),
         QStringLiteral("datoteka se konča brez glave »time_ms,value,started_ms« ali »time_ms,value«.")},
        {"no time base", Refusal(CsvFault::NoTimeBase), QStringLiteral("glava ne navaja časovne baze (\"# time base:\").")},
        {"a time base of none of the five", Refusal(CsvFault::TimeBaseNotOneOfFive, "30 ms/div"),
         QStringLiteral("časovna baza »30 ms/div« ni ena od 200, 100, 50, 20 in 10 ms/div.")},
        {"a sample count that is not the length", Refusal(CsvFault::SampleCountNotTheLength, {}, 551, 550, 10),
         QStringLiteral("število vzorcev 551 ni dolžina meritve pri 10 ms/div (550).")},
        {"more samples than the length", Refusal(CsvFault::MoreSamplesThanTheLength, {}, 0, 11000, 200),
         QStringLiteral("več vzorcev, kot jih ima meritev pri 200 ms/div (11000).")},
        {"fields not the header's", Refusal(CsvFault::FieldCount, {}, 3, 2),
         QStringLiteral("polj je 3, glava jih ima 2.")},
        {"a time that is no number", Refusal(CsvFault::TimeNoNumber, "abc"), QStringLiteral("čas »abc« ni število.")},
        {"a time outside a record", Refusal(CsvFault::TimeOutOfRecord, "-5.0"),
         QStringLiteral("čas »-5.0« ni število ms med 0 in 86400000.")},
        {"a time off its slot", Refusal(CsvFault::TimeOffItsSlot, "0.5", 3, 0, 0, 0.4),
         QStringLiteral("čas »0.5« ni mesto 3. vzorca (0.4 ms).")},
        // The slot to a tenth where the double is not exact (549 x 0.2 = 109.80000000000001).
        {"a time off the last slot", Refusal(CsvFault::TimeOffItsSlot, "1.0", 550, 0, 0, 549 * 0.2),
         QStringLiteral("čas »1.0« ni mesto 550. vzorca (109.8 ms).")},
        {"a time before the previous", Refusal(CsvFault::TimeBeforeThePrevious, "0.1"),
         QStringLiteral("čas »0.1« je pred časom prejšnjega vzorca.")},
        {"a value that is no whole number", Refusal(CsvFault::ValueNotWhole, "2\\xff"),
         QStringLiteral("vrednost »2\\xff« ni celo število.")},
        {"a value outside 0 to 255", Refusal(CsvFault::ValueOutOfRange, {}, -1),
         QStringLiteral("vrednost -1 ni med 0 in 255.")},
        {"a start that is no number", Refusal(CsvFault::StartNoNumber, "x"), QStringLiteral("začetek »x« ni število.")},
        {"a start outside a record", Refusal(CsvFault::StartOutOfRecord, "1e300"),
         QStringLiteral("začetek »1e300« ni število ms med 0 in 86400000.")},
        {"fewer samples than the length", Refusal(CsvFault::FewerSamplesThanTheLength, {}, 300, 550, 10),
         QStringLiteral("datoteka se konča po 300 vzorcih; meritev pri 10 ms/div jih ima 550.")},
        {"more late samples than samples", Refusal(CsvFault::MoreLateThanSamples, {}, 600, 550),
         QStringLiteral("zamujenih vzorcev je 600, vzorcev pa 550.")},
        // What the file holds, quoted as it is: no place marker of Qt's, and UTF-8 text whole.
        {"a %1 in the excerpt", Refusal(CsvFault::ValueNotWhole, "%1%2"),
         QStringLiteral("vrednost »%1%2« ni celo število.")},
        {"Slovene letters in the excerpt", Refusal(CsvFault::NotTheHeader, "čas,vrednost"),
         QStringLiteral("namesto glave »time_ms,value,started_ms« ali »time_ms,value« stoji »čas,vrednost«.")},
    };
    // The row name only labels the row in QTest's output; the refusal and the sentence fill the
    // two columns declared above.
    for (const auto& row : rows) QTest::newRow(row.name) << row.refusal << row.reason;
  }
  // Runs once for each row, with QFETCH taking that row's values by the column names given in the
  // _data function.
  void wordsEachFault() {
    QFETCH(CsvRefusal, refusal);
    QFETCH(QString, reason);
    // The comparison is exact, so an extra space, a missing full stop, a "%1" replaced by
    // something, or a letter mangled in the quoted excerpt all fail the row.
    QCOMPARE(valomer::window::CsvRefusalReason(refusal), reason);
  }
};

// Creates the Qt application object the test needs and runs each private slot in turn, with each
// _data function feeding its test.
QTEST_MAIN(CsvRefusalTest)
#include "csv_refusal_test.moc"
