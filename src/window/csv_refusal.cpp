/*
 * Turns a refusal from the scope reader into one Slovene sentence for the box that refuses the
 * file. The switch picks a sentence for each CsvFault and fills it from the refusal's fields as
 * that fault needs: the quoted excerpt, the numbers `number` and `expected`, `msPerDivision` or
 * `slotMs`. The ranges some sentences name are taken from scope's constants (`kLongestRecordMs`,
 * the trigger levels, the list of time bases) rather than written out, so the text changes with
 * them. Two pieces of text that several faults share are built once at namespace scope.
 */
#include "csv_refusal.h"

#include <string_view>

#include "time_bases.h"
#include "trigger.h"

namespace valomer::window {

namespace {

// "»text«". Joined with + rather than arg(), so that a "%1" in the file stays as it is.
QString Quoted(std::string_view text) {
  // `fromUtf8` is given the view's size, so a view that is not null-terminated is read only to its
  // end. An empty excerpt gives »«.
  return QStringLiteral("»") + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) +
         QStringLiteral("«");
}

// `QString::number` ignores the locale, so digits come out plain with no group separators: 11000
// stays "11000".
QString Number(long long value) { return QString::number(value); }

// Both header forms a file may begin with, side by side. Shared by NotTheHeader and NoHeader so
// that the two sentences name them alike.
const QString kEitherHeader = Quoted(scope::kCsvHeader) + QStringLiteral(" ali ") + Quoted(scope::kCsvSlotsHeader);
// The tail for a time that is not in the record, appended right after an excerpt.
// WorstLatenessNoTime, TimeOutOfRecord and StartOutOfRecord use it, so their upper bound always
// follows `kLongestRecordMs`.
const QString kNoTimeOfRecord = QStringLiteral(" ni število ms med 0 in ") + Number(scope::kLongestRecordMs) +
                                QStringLiteral(".");

}  // namespace

// Every case returns at once. The excerpt and the time base are formatted before the switch, even
// for faults that use neither. Example: SampleCountNotTheLength with number 1000, expected 1100
// and msPerDivision 20 gives "število vzorcev 1000 ni dolžina meritve pri 20 ms/div (1100)."
QString CsvRefusalReason(const scope::CsvRefusal& refusal) {
  using scope::CsvFault;
  const QString excerpt = Quoted(refusal.excerpt);
  // Used by the three faults about the record's length, which depends on the time base.
  const QString atTimeBase = Number(refusal.msPerDivision) + QStringLiteral(" ms/div");
  switch (refusal.fault) {
    case CsvFault::CrOnlyLineEnds:
      return QStringLiteral("vrstice se končajo z znakom CR brez LF (kot v starih datotekah Mac OS); meritev ima na "
                            "koncu vsake vrstice LF ali CR LF.");
    case CsvFault::CutLine:
      return QStringLiteral("datoteka se konča sredi vrstice ") + excerpt +
             QStringLiteral(" (brez znaka za novo vrstico): meritev je odrezana.");
    case CsvFault::ControlInHeader:
      return QStringLiteral("v vrstici glave je kontrolni znak: ") + excerpt + QStringLiteral(".");
    case CsvFault::TakenNoTime:
      return QStringLiteral("čas zajema ") + excerpt +
             QStringLiteral(" ni datum in čas UTC v obliki LLLL-MM-DDTHH:MM:SSZ.");
    case CsvFault::TakenOutOfClock:
      return QStringLiteral("čas zajema ") + excerpt + QStringLiteral(" je zunaj obsega ure programa.");
    case CsvFault::SampleCountNoNumber:
      return QStringLiteral("število vzorcev ") + excerpt + QStringLiteral(" ni celo število.");
    case CsvFault::LateCountNoCount:
      return QStringLiteral("število zamujenih vzorcev ") + excerpt + QStringLiteral(" ni celo število, 0 ali več.");
    case CsvFault::WorstLatenessNoTime:
      return QStringLiteral("največja zamuda ") + excerpt + kNoTimeOfRecord;
    case CsvFault::TriggerNoEdge:
      return QStringLiteral("proženje ") + excerpt + QStringLiteral(" ni »rising« ali »falling« z nivojem od ") +
             Number(scope::Trigger::kMinLevel) + QStringLiteral(" do ") + Number(scope::Trigger::kMaxLevel) +
             QStringLiteral(".");
    case CsvFault::NotTheHeader:
      return QStringLiteral("namesto glave ") + kEitherHeader + QStringLiteral(" stoji ") + excerpt +
             QStringLiteral(".");
    case CsvFault::NoHeader:
      return QStringLiteral("datoteka se konča brez glave ") + kEitherHeader + QStringLiteral(".");
    case CsvFault::NoTimeBase:
      return QStringLiteral("glava ne navaja časovne baze (\"# time base:\").");
    case CsvFault::TimeBaseNotOneOfFive:
      // The allowed time bases come from scope, joined with " in ", so the sentence lists whatever
      // values scope accepts.
      return QStringLiteral("časovna baza ") + excerpt + QStringLiteral(" ni ena od ") +
             QString::fromStdString(scope::MsPerDivisionList(" in ")) + QStringLiteral(" ms/div.");
    case CsvFault::SampleCountNotTheLength:
      // Here `number` is the count the file states and `expected` is the length at this time base.
      // Both are shown as numbers, not as quoted file text.
      return QStringLiteral("število vzorcev ") + Number(refusal.number) + QStringLiteral(" ni dolžina meritve pri ") +
             atTimeBase + QStringLiteral(" (") + Number(refusal.expected) + QStringLiteral(").");
    case CsvFault::MoreSamplesThanTheLength:
      return QStringLiteral("več vzorcev, kot jih ima meritev pri ") + atTimeBase + QStringLiteral(" (") +
             Number(refusal.expected) + QStringLiteral(").");
    case CsvFault::FieldCount:
      return QStringLiteral("polj je ") + Number(refusal.number) + QStringLiteral(", glava jih ima ") +
             Number(refusal.expected) + QStringLiteral(".");
    case CsvFault::TimeNoNumber:
      return QStringLiteral("čas ") + excerpt + QStringLiteral(" ni število.");
    case CsvFault::TimeOutOfRecord:
      return QStringLiteral("čas ") + excerpt + kNoTimeOfRecord;
    case CsvFault::TimeOffItsSlot:
      // The slot to a tenth, as the file writes it; Qt's number is the same in every locale.
      return QStringLiteral("čas ") + excerpt + QStringLiteral(" ni mesto ") + Number(refusal.number) +
             QStringLiteral(". vzorca (") + QString::number(refusal.slotMs, 'f', 1) + QStringLiteral(" ms).");
    case CsvFault::TimeBeforeThePrevious:
      return QStringLiteral("čas ") + excerpt + QStringLiteral(" je pred časom prejšnjega vzorca.");
    case CsvFault::ValueNotWhole:
      return QStringLiteral("vrednost ") + excerpt + QStringLiteral(" ni celo število.");
    case CsvFault::ValueOutOfRange:
      // The parsed value is shown rather than the excerpt; the 0–255 bounds are written into the
      // text itself.
      return QStringLiteral("vrednost ") + Number(refusal.number) + QStringLiteral(" ni med 0 in 255.");
    case CsvFault::StartNoNumber:
      return QStringLiteral("začetek ") + excerpt + QStringLiteral(" ni število.");
    case CsvFault::StartOutOfRecord:
      return QStringLiteral("začetek ") + excerpt + kNoTimeOfRecord;
    case CsvFault::FewerSamplesThanTheLength:
      // `number` is how many samples were read before the file ended. Example: 900 read against
      // 1100 expected reads "po 900 vzorcih … jih ima 1100".
      return QStringLiteral("datoteka se konča po ") + Number(refusal.number) + QStringLiteral(" vzorcih; meritev pri ") +
             atTimeBase + QStringLiteral(" jih ima ") + Number(refusal.expected) + QStringLiteral(".");
    case CsvFault::MoreLateThanSamples:
      return QStringLiteral("zamujenih vzorcev je ") + Number(refusal.number) + QStringLiteral(", vzorcev pa ") +
             Number(refusal.expected) + QStringLiteral(".");
    case CsvFault::NotALog:
      return QStringLiteral("prva vrstica ") + excerpt + QStringLiteral(" ni glava zapisa (»# … log«).");
    case CsvFault::NoInterval:
      return QStringLiteral("glava ne navaja intervala (\"# interval:\").");
    case CsvFault::IntervalOutOfRange:
      return QStringLiteral("interval ") + excerpt + QStringLiteral(" ni celo število ms od 1 do 60000.");
    case CsvFault::LineTooLong:
      // The excerpt is only the start of the over-long line, hence the ellipsis after it; `number`
      // is the length limit.
      return QStringLiteral("vrstica ") + excerpt + QStringLiteral(" … je daljša od ") + Number(refusal.number) +
             QStringLiteral(" znakov.");
    case CsvFault::LogEndNoLateness:
      // `expected` is the upper bound of the late count named in the sentence.
      return QStringLiteral("zadnja vrstica ") + excerpt + QStringLiteral(" ne navaja zamujenih vzorcev (od 0 do ") +
             Number(refusal.expected) + QStringLiteral(") in največje zamude v ms.");
    case CsvFault::LineAfterTheEnd:
      return QStringLiteral("za zadnjo vrstico zapisa stoji še ") + excerpt + QStringLiteral(".");
    case CsvFault::LogStartNoTime:
      return QStringLiteral("začetek ") + excerpt + QStringLiteral(" ni število ms, 0 ali več.");
  }
  return QStringLiteral("datoteka ni meritev.");  // no fault of the enum: every one has its case above
}

}  // namespace valomer::window
