// A record written as CSV reads back the same, its header says what it holds, each sample's line
// gives its slot on the 0.2 ms grid and when it was taken, and its bytes are the same in every
// locale. Files written before the starts were kept (two columns) read back, and a record
// without starts is written as they were. A record built from a capture's store and what is
// known of the capture holds the samples taken and saves as the whole record it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstdio>
#include <chrono>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "comma_locale.h"
#include "late_samples.h"
#include "record.h"

namespace valomer::scope {

// A refusal in a failed assertion: its line, its fault's number and its values.
void PrintTo(const CsvRefusal& refusal, std::ostream* out) {
  *out << "line " << refusal.line << ", fault " << static_cast<int>(refusal.fault) << ", excerpt \""
       << refusal.excerpt << "\", number " << refusal.number << ", expected " << refusal.expected << ", "
       << refusal.msPerDivision << " ms/div, slot " << refusal.slotMs << " ms";
}

namespace {

// On schedule: sample 1 once the thrown-away conversion is done, the others a clock read after
// their slot begins.
std::vector<double> OnSchedule(std::size_t count) {
  std::vector<double> starts{0.0123};
  for (std::size_t n = 1; n < count; ++n) starts.push_back(0.2 * static_cast<double>(n) + 0.00004);
  return starts;
}

Record SampleRecord() {
  Record record;
  for (int i = 0; i < 550; ++i) record.samples.push_back(static_cast<std::int16_t>((i * 37) % 256));
  record.samples.front() = 0;
  record.samples.back() = 255;
  record.msPerDivision = 10;
  record.port = "COM2";
  record.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'123));
  record.startsMs = OnSchedule(550);
  // The thread held for 1.8 ms before sample 101 (index 100): it starts that late, and the
  // conversions of 0.05 ms after it follow at once, each 0.15 ms less late, until sample 114 is
  // back on its slot. Samples 101..111 are a whole slot late or more.
  record.startsMs[100] += 1.8125;
  for (std::size_t n = 101; n < 114; ++n) {
    record.startsMs[n] = std::max(record.startsMs[n], record.startsMs[n - 1] + 0.05);
  }
  record.lateSamples = 11;
  record.worstLateMs = 1.8125;
  return record;
}

std::string Csv(const Record& record) {
  std::ostringstream text;
  WriteCsv(text, record, "Valomer 1.0.0");
  return text.str();
}

// The lines after the header line `header`; none if there is no such line.
std::vector<std::string> RowsAfter(const std::string& csv, const std::string& header) {
  std::vector<std::string> rows;
  std::istringstream in(csv);
  std::string line;
  bool after = false;
  while (std::getline(in, line)) {
    if (after) rows.push_back(line);
    after = after || line == header;
  }
  return rows;
}

// Sample n's slot (n from 0) as the grid is written, to a tenth: "0.0", "0.2", ... "109.8".
std::string Slot(std::size_t n) { return std::to_string(n / 5) + "." + std::to_string(n % 5 * 2); }

TEST(RecordCsv, ReadsBackWhatWasWritten) {
  const Record record = SampleRecord();
  std::stringstream text(Csv(record));
  const auto back = ReadCsv(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->samples, record.samples);
  EXPECT_EQ(back->msPerDivision, 10);
  EXPECT_EQ(back->port, "COM2");
  EXPECT_EQ(back->takenAt, record.takenAt);
  EXPECT_EQ(back->lateSamples, 11);
  EXPECT_NEAR(back->worstLateMs, 1.8125, 0.0005);
  ASSERT_EQ(back->startsMs.size(), record.startsMs.size());
  for (std::size_t n = 0; n < record.startsMs.size(); ++n) {
    EXPECT_NEAR(back->startsMs[n], record.startsMs[n], 0.0005) << "sample " << n + 1 << ", to the microsecond";
  }

  // The same file saved again with Windows line ends.
  std::string crlf;
  for (const char c : Csv(record)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::istringstream windows(crlf);
  const auto again = ReadCsv(windows);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->samples, record.samples);
  EXPECT_EQ(again->startsMs, back->startsMs);
  EXPECT_EQ(again->port, "COM2");
}

TEST(RecordCsv, HeaderSaysWhatItHolds) {
  const std::string csv = Csv(SampleRecord());
  const std::string expectedHead =
      "# Valomer 1.0.0 record\n"
      "# taken: 2026-12-11T14:42:03Z\n"
      "# port: COM2\n"
      "# time base: 10 ms/div\n"
      "# sample spacing: 0.2 ms\n"
      "# samples: 550\n"
      "# late samples: 11\n"
      "# worst lateness: 1.812 ms\n"
      "time_ms,value,started_ms\n"
      "0.0,0,0.012\n"
      "0.2,37,0.200\n";
  EXPECT_EQ(csv.substr(0, expectedHead.size()), expectedHead);
  EXPECT_EQ(csv.substr(csv.size() - 19), "\n109.8,255,109.800\n") << "the last sample at 549 x 0.2 ms";
}

// Each line gives the sample's slot, time_ms, on the even 0.2 ms grid to a tenth whatever the
// record's timing, and when it was taken, started_ms, to the microsecond: on schedule within its
// slot, a late sample as late as it was.
TEST(RecordCsv, EachSampleAtItsSlotAndWhenItWasTaken) {
  const Record late = SampleRecord();
  const std::string csv = Csv(late);
  const std::vector<std::string> rows = RowsAfter(csv, "time_ms,value,started_ms");
  ASSERT_EQ(rows.size(), 550u);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    EXPECT_EQ(rows[n].substr(0, rows[n].find(',')), Slot(n)) << "sample " << n + 1;
  }
  EXPECT_EQ(rows[99], "19.8,79,19.800") << "on schedule: its slot, to the microsecond";
  // Sample 101 started 1.8 ms late, the ones after it each 0.05 ms after the one before until
  // sample 113 is back in its slot; their time_ms stays the slot.
  EXPECT_EQ(rows[100], "20.0,116,21.813");
  EXPECT_EQ(rows[101], "20.2,153,21.863");
  EXPECT_EQ(rows[111], "22.2,11,22.363");
  EXPECT_EQ(rows[112], "22.4,48,22.413");
  EXPECT_EQ(rows[113], "22.6,85,22.600");
  EXPECT_EQ(rows[114], "22.8,122,22.800");
  EXPECT_EQ(rows.back(), "109.8,255,109.800");
}

// A record whose starts are not known (one read from a file that had none) is written in the
// earlier form: two columns, the grid to a tenth.
TEST(RecordCsv, WithoutStartsTheEarlierForm) {
  Record unknown = SampleRecord();
  unknown.startsMs.clear();
  const std::string csv = Csv(unknown);
  EXPECT_NE(csv.find("# worst lateness: 1.812 ms\ntime_ms,value\n0.0,0\n0.2,37\n0.4,74\n"), std::string::npos);
  const std::vector<std::string> rows = RowsAfter(csv, "time_ms,value");
  ASSERT_EQ(rows.size(), 550u);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    EXPECT_EQ(rows[n], Slot(n) + "," + std::to_string(unknown.samples[n])) << "sample " << n + 1;
  }
}

// Files written before the starts were kept: the grid to a tenth and the value. They read back
// without starts, and are written again byte for byte.
TEST(RecordCsv, ReadsTheEarlierFormat) {
  const std::string earlier =
      "# Valomer 1.0.0 record\n# taken: 2026-12-13T14:05:12Z\n# port: COM2\n# time base: 10 ms/div\n"
      "# sample spacing: 0.2 ms\n# samples: 3\n# late samples: 0\n# worst lateness: 0.004 ms\n"
      "time_ms,value\n0.0,128\n0.2,131\n0.4,255\n";
  std::istringstream in(earlier);
  const auto record = ReadCsv(in);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->samples, (std::vector<std::int16_t>{128, 131, 255}));
  EXPECT_TRUE(record->startsMs.empty());
  EXPECT_EQ(record->msPerDivision, 10);
  EXPECT_EQ(record->port, "COM2");
  EXPECT_DOUBLE_EQ(record->worstLateMs, 0.004);
  EXPECT_EQ(Csv(*record), earlier);
}

// Under a locale with a decimal comma (the window's toolkit sets the process's locale from the
// desktop's) the file is the same bytes as in the C locale, and reads back the same.
TEST(RecordCsv, TheSameBytesInEveryLocale) {
  Record record = SampleRecord();
  record.samples.resize(550);
  const std::string plain = Csv(record);
  std::string underComma;
  std::optional<Record> back;
  {
    const testing::CommaLocale comma;
    if (!comma.Name()) {
      if (!testing::kCommaLocaleMade) GTEST_SKIP() << testing::kCommaLocaleHint;
      FAIL() << testing::kCommaLocaleHint;
    }
    SCOPED_TRACE(*comma.Name());
    underComma = Csv(record);
    std::istringstream in(underComma);
    back = ReadCsv(in);
  }
  EXPECT_EQ(underComma, plain);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->samples, record.samples);
  EXPECT_NEAR(back->worstLateMs, 1.8125, 0.0005);
  EXPECT_NEAR(back->startsMs.at(100), record.startsMs[100], 0.0005);
}

// A record taken on a trigger says so in one header line, after the lateness figures and right
// before the column header, in either column form; it reads back with its trigger (the time-out
// is no part of the record). One without names none, and reads back as taken without a trigger.
TEST(RecordCsv, NotesItsTrigger) {
  const struct {
    const char* name;
    bool withStarts;
    const char* header;
  } forms[] = {{"with the starts", true, "time_ms,value,started_ms"}, {"without them", false, "time_ms,value"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    Record record = SampleRecord();
    if (!form.withStarts) record.startsMs.clear();
    record.trigger = Trigger{TriggerEdge::Falling, 40, 5.0};
    const std::string csv = Csv(record);
    const std::size_t worst = csv.find("# worst lateness: ");
    ASSERT_NE(worst, std::string::npos);
    EXPECT_EQ(csv.find("ms\n# trigger: falling 40\n" + std::string(form.header) + "\n", worst),
              csv.find('\n', worst) - 2) << csv.substr(worst, 80);
    std::istringstream text(csv);
    const auto back = ReadCsv(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->trigger, (Trigger{TriggerEdge::Falling, 40, 0.0}));
    EXPECT_EQ(back->samples, record.samples);
    EXPECT_EQ(back->startsMs.size(), record.startsMs.size());
    EXPECT_NEAR(back->worstLateMs, 1.8125, 0.0005);

    Record plain = SampleRecord();
    if (!form.withStarts) plain.startsMs.clear();
    const std::string plainCsv = Csv(plain);
    EXPECT_EQ(plainCsv.find("# trigger"), std::string::npos);
    std::istringstream plainText(plainCsv);
    const auto untriggered = ReadCsv(plainText);
    ASSERT_TRUE(untriggered.has_value());
    EXPECT_FALSE(untriggered->trigger.On());
  }
}

// A streamed record whose device may have stalled keeps that as its lateness's cause, in the
// header after the figures, through the file and back; a cause this program does not write is
// a comment like any other.
TEST(RecordCsv, NotesAnAdapterThatMayHaveStalled) {
  Record record = SampleRecord();
  record.adapterMayHaveStalled = true;
  const std::string csv = Csv(record);
  EXPECT_NE(csv.find(" ms\n# late cause: " + std::string(kAdapterStallCause) + "\ntime_ms,value,started_ms\n"),
            std::string::npos)
      << csv.substr(0, 400);
  std::istringstream text(csv);
  const auto back = ReadCsv(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->adapterMayHaveStalled);
  EXPECT_TRUE(FactsOf(*back).outcome.deviceMayHaveStalled);
  EXPECT_EQ(Csv(*back), csv);

  EXPECT_EQ(Csv(SampleRecord()).find("# late cause"), std::string::npos);
  std::string other = csv;
  other.replace(other.find("the adapter"), 11, "the weather");
  std::istringstream otherText(other);
  const auto otherBack = ReadCsv(otherText);
  ASSERT_TRUE(otherBack.has_value());
  EXPECT_FALSE(otherBack->adapterMayHaveStalled);

  ScheduleOutcome stalled{.taken = 2, .lateSamples = 2, .worstLateMs = 7.5};
  stalled.deviceMayHaveStalled = true;
  const std::vector<std::int16_t> store{0, 17, 18};
  CaptureFacts facts;
  facts.outcome = stalled;
  EXPECT_TRUE(BuildRecord(store, {}, facts).adapterMayHaveStalled);
}

TEST(RecordCsv, RefusesWhatIsNoRecord) {
  // "0,2,131": a line of a file written under a decimal-comma locale before numbers were
  // written locale-free; its time's decimal digit is no sample value.
  for (const char* text : {"", "hello\n", "# x\ntime_ms,value\n0.0,256\n", "time_ms,value\n0.0\n",
                           "time_ms,value\n0,0,128\n0,2,131\n", "time_ms,value\n0.000,12x\n",
                           "time_ms,value\nabc,12\n", "time_ms,value\n0.0,128,0.026\n",
                           "time_ms,value,started_ms\n0.0,128\n", "time_ms,value,started_ms\n0.0,128,0.026,7\n",
                           "time_ms,value,started_ms\n0.0,256,0.026\n", "time_ms,value,started_ms\n0.0,128,0,026\n",
                           "time_ms,value,started_ms\n0.0,128,\n", "time_ms,started_ms,value\n0.0,0.026,128\n"}) {
    std::istringstream in(text);
    EXPECT_FALSE(ReadCsv(in).has_value()) << text;
  }
}

// A refusal as ReadCsvChecked gives it, at `line`: the fault alone or with what of the file it
// quotes; with its figures; a time off the slot of the sample numbered `sample`.
CsvRefusal At(std::size_t line, CsvFault fault, std::string excerpt = {}) {
  CsvRefusal refusal;
  refusal.line = line;
  refusal.fault = fault;
  refusal.excerpt = std::move(excerpt);
  return refusal;
}
CsvRefusal Counted(std::size_t line, CsvFault fault, long long number, long long expected = 0, int msPerDivision = 0) {
  CsvRefusal refusal = At(line, fault);
  refusal.number = number;
  refusal.expected = expected;
  refusal.msPerDivision = msPerDivision;
  return refusal;
}
CsvRefusal OffItsSlot(std::size_t line, std::string excerpt, long long sample, double slotMs) {
  CsvRefusal refusal = At(line, CsvFault::TimeOffItsSlot, std::move(excerpt));
  refusal.number = sample;
  refusal.slotMs = slotMs;
  return refusal;
}

// A whole record, for the checked reader: `count` samples (one line each from line 10 on) at
// `msPerDivision`, its "# samples:" line saying `said`.
std::string WholeCsv(int msPerDivision, long long count, long long said) {
  std::string text = "# Valomer 1.0.0 record\n# taken: 2026-12-13T14:05:12Z\n# port: COM2\n# time base: " +
                     std::to_string(msPerDivision) + " ms/div\n# sample spacing: 0.2 ms\n# samples: " +
                     std::to_string(said) + "\n# late samples: 0\n# worst lateness: 0.004 ms\ntime_ms,value\n";
  for (long long n = 0; n < count; ++n) text += Slot(static_cast<std::size_t>(n)) + "," + std::to_string(n % 256) + "\n";
  return text;
}

// What the window opens: a record as it was written reads back whole, at each of the five time
// bases and in both column forms.
TEST(RecordCsvChecked, ReadsEveryWholeRecord) {
  for (const auto& [ms, length] : {std::pair{200, 11000}, {100, 5500}, {50, 2750}, {20, 1100}, {10, 550}}) {
    SCOPED_TRACE(ms);
    std::istringstream plain(WholeCsv(ms, length, length));
    const auto read = ReadCsvChecked(plain);
    ASSERT_TRUE(std::holds_alternative<Record>(read)) << ::testing::PrintToString(std::get<CsvRefusal>(read));
    EXPECT_EQ(std::get<Record>(read).samples.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(std::get<Record>(read).msPerDivision, ms);
  }
  // Blank lines after the last sample (an editor's, or the recorder's between records on
  // standard output) are no part of it.
  std::istringstream trailed(WholeCsv(10, 550, 550) + "\n\r\n");
  ASSERT_TRUE(std::holds_alternative<Record>(ReadCsvChecked(trailed)));
  std::istringstream measured(Csv(SampleRecord()));
  const auto read = ReadCsvChecked(measured);
  ASSERT_TRUE(std::holds_alternative<Record>(read)) << ::testing::PrintToString(std::get<CsvRefusal>(read));
  EXPECT_EQ(std::get<Record>(read).samples, SampleRecord().samples);
  EXPECT_EQ(std::get<Record>(read).startsMs.size(), 550u);
}

// Each file that is no whole record is refused at the line that is wrong, with the fault and the
// values its wording needs. Line 9 is
// the column header of WholeCsv's files, line 10 their first sample.
TEST(RecordCsvChecked, RefusesAtTheLineThatIsWrong) {
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string good = WholeCsv(10, 550, 550);
  const struct {
    const char* name;
    std::string text;
    CsvRefusal refusal;
  } cases[] = {
      {"empty", "", At(1, CsvFault::NoHeader)},
      {"another CSV", "name,age\nAna,31\n", At(1, CsvFault::NotTheHeader, "name,age")},
      {"comments only", "# Valomer 1.0.0 record\n# taken: 2026-12-13T14:05:12Z\n",
       At(3, CsvFault::NoHeader)},
      {"no time base", replaced(good, "# time base: 10 ms/div\n", ""), At(8, CsvFault::NoTimeBase)},
      {"a time base of none of the five", WholeCsv(30, 550, 550),
       At(4, CsvFault::TimeBaseNotOneOfFive, "30 ms/div")},
      {"a sample count that is no number", replaced(good, "# samples: 550", "# samples: many"),
       At(6, CsvFault::SampleCountNoNumber, "many")},
      {"a sample count that is not the time base's", WholeCsv(10, 550, 551),
       Counted(6, CsvFault::SampleCountNotTheLength, 551, 550, 10)},
      {"truncated", WholeCsv(10, 300, 550),
       Counted(310, CsvFault::FewerSamplesThanTheLength, 300, 550, 10)},
      {"cut in a line", good.substr(0, good.size() - 4), At(559, CsvFault::CutLine, "109.8")},
      {"too many samples", WholeCsv(10, 551, 550),
       Counted(560, CsvFault::MoreSamplesThanTheLength, 0, 550, 10)},
      {"a second record after a blank line", good + "\n" + good,
       Counted(561, CsvFault::MoreSamplesThanTheLength, 0, 550, 10)},
      {"far too many samples", WholeCsv(10, 20000, 550),
       Counted(560, CsvFault::MoreSamplesThanTheLength, 0, 550, 10)},
      {"a value above 255", replaced(good, "\n0.4,2\n", "\n0.4,300\n"),
       Counted(12, CsvFault::ValueOutOfRange, 300)},
      {"a value below 0", replaced(good, "\n0.4,2\n", "\n0.4,-1\n"),
       Counted(12, CsvFault::ValueOutOfRange, -1)},
      {"a value that is no whole number", replaced(good, "\n0.4,2\n", "\n0.4,2.5\n"),
       At(12, CsvFault::ValueNotWhole, "2.5")},
      {"a time that is no number", replaced(good, "\n0.4,2\n", "\nabc,2\n"),
       At(12, CsvFault::TimeNoNumber, "abc")},
      {"a decimal comma", replaced(good, "\n0.4,2\n", "\n0,4,2\n"),
       Counted(12, CsvFault::FieldCount, 3, 2)},
      {"a start that is no number",
       replaced(replaced(good, "time_ms,value\n", "time_ms,value,started_ms\n"), "\n0.0,0\n", "\n0.0,0,x\n"),
       At(10, CsvFault::StartNoNumber, "x")},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    std::istringstream in(bad.text);
    const auto read = ReadCsvChecked(in);
    ASSERT_TRUE(std::holds_alternative<CsvRefusal>(read));
    EXPECT_EQ(std::get<CsvRefusal>(read), bad.refusal);
  }
}

// What no record holds, refused by both readers (the lenient one gives nothing) at its line with
// its fault and values, rather than read as something else and saved back changed: a cut last line (its
// last field short), times that are no times of a record, a lateness below 0 or above the
// record's samples, a date that no calendar has or the clock cannot hold, a trigger that is
// none, a control character in a header line; and what the line ends are where they are not
// the writer's. Line 9 is the column header, line 10 the first sample, 559 the last.
TEST(RecordCsv, RefusesWhatNoRecordHolds) {
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string slots = WholeCsv(10, 550, 550);  // two columns, 0 late samples
  const std::string measured = Csv(SampleRecord());  // three columns, 11 late samples
  std::string crOnly = slots;
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  const struct {
    const char* name;
    std::string text;
    CsvRefusal refusal;
  } cases[] = {
      {"cut inside the last value (55 read as 5)", slots.substr(0, slots.size() - 2),
       At(559, CsvFault::CutLine, "109.8,3")},
      {"cut inside the last start", measured.substr(0, measured.size() - 3),
       At(559, CsvFault::CutLine, "109.8,255,109.8")},
      {"cut with Windows line ends, after the CR", replaced(measured, "\n109.8,255,109.800\n", "\n109.8,255,109.800\r"),
       At(559, CsvFault::CutLine, "109.8,255,109.800")},
      {"cut in the header", measured.substr(0, 36), At(2, CsvFault::CutLine, "# taken: 2026")},
      {"a time that is nan", replaced(measured, "\n0.4,74,0.400\n", "\nnan,74,0.400\n"),
       At(12, CsvFault::TimeOutOfRecord, "nan")},
      {"a time that is inf", replaced(slots, "\n0.4,2\n", "\ninf,2\n"),
       At(12, CsvFault::TimeOutOfRecord, "inf")},
      {"a time below 0", replaced(slots, "\n0.4,2\n", "\n-5.0,2\n"),
       At(12, CsvFault::TimeOutOfRecord, "-5.0")},
      {"a time before the one above it", replaced(slots, "\n0.4,2\n", "\n0.1,2\n"),
       At(12, CsvFault::TimeBeforeThePrevious, "0.1")},
      {"a time off its slot beside the starts", replaced(measured, "\n0.4,74,0.400\n", "\n0.5,74,0.400\n"),
       OffItsSlot(12, "0.5", 3, 0.4)},
      {"a start that is nan", replaced(measured, "\n0.4,74,0.400\n", "\n0.4,74,nan\n"),
       At(12, CsvFault::StartOutOfRecord, "nan")},
      {"a start that is -inf", replaced(measured, "\n0.4,74,0.400\n", "\n0.4,74,-inf\n"),
       At(12, CsvFault::StartOutOfRecord, "-inf")},
      {"a start of 1e300 ms", replaced(measured, "\n0.4,74,0.400\n", "\n0.4,74,1e300\n"),
       At(12, CsvFault::StartOutOfRecord, "1e300")},
      {"late samples below 0", replaced(measured, "# late samples: 11\n", "# late samples: -5\n"),
       At(7, CsvFault::LateCountNoCount, "-5")},
      {"more late samples than samples", replaced(measured, "# late samples: 11\n", "# late samples: 600\n"),
       Counted(7, CsvFault::MoreLateThanSamples, 600, 550)},
      {"a worst lateness that is nan", replaced(measured, "# worst lateness: 1.812 ms", "# worst lateness: nan ms"),
       At(8, CsvFault::WorstLatenessNoTime, "nan ms")},
      {"a time taken of all nines", replaced(measured, "2026-12-11T14:42:03Z", "99999-99-99T99:99:99Z"),
       At(2, CsvFault::TakenNoTime, "99999-99-99T99:99:99Z")},
      {"month 13, day 45", replaced(measured, "2026-12-11T14:42:03Z", "2026-13-45T14:42:03Z"),
       At(2, CsvFault::TakenNoTime, "2026-13-45T14:42:03Z")},
      {"29 February of a common year", replaced(measured, "2026-12-11T14:42:03Z", "2027-02-29T14:42:03Z"),
       At(2, CsvFault::TakenNoTime, "2027-02-29T14:42:03Z")},
      {"a date the clock cannot hold", replaced(measured, "2026-12-11T14:42:03Z", "2300-01-01T00:00:00Z"),
       At(2, CsvFault::TakenOutOfClock, "2300-01-01T00:00:00Z")},
      {"a trigger that is none", replaced(measured, "ms\ntime_ms", "ms\n# trigger: sideways 40\ntime_ms"),
       At(9, CsvFault::TriggerNoEdge, "sideways 40")},
      {"a CR inside a header line", replaced(measured, "# port: COM2\n", "# port: CO\rM2\n"),
       At(3, CsvFault::ControlInHeader, "# port: CO\\rM2")},
      {"CR-only line ends", crOnly, At(1, CsvFault::CrOnlyLineEnds)},
      {"a NUL in the column header", replaced(slots, "time_ms,value\n", std::string("time_ms\0value\n", 14)),
       At(9, CsvFault::NotTheHeader, "time_ms\\0value")},
      {"a byte that is no UTF-8", replaced(slots, "\n0.4,2\n", "\n0.4,2\xff\n"),
       At(12, CsvFault::ValueNotWhole, "2\\xff")},
      {"another CSV after a byte-order mark", "\xef\xbb\xbfname,age\nAna,31\n",
       At(1, CsvFault::NotTheHeader, "name,age")},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    std::istringstream checked(bad.text);
    const auto read = ReadCsvChecked(checked);
    if (const auto* refusal = std::get_if<CsvRefusal>(&read)) {
      EXPECT_EQ(*refusal, bad.refusal);
    } else {
      ADD_FAILURE() << "read as a record";
    }
    std::istringstream lenient(bad.text);
    EXPECT_FALSE(ReadCsv(lenient).has_value());
  }
}

// What the program wrote in any version, and what an editor adds, reads back whole: a
// byte-order mark before the first line, and the two-column form whose time_ms held the
// measured starts (one earlier version) rather than the slots.
TEST(RecordCsvChecked, ReadsWhatEarlierVersionsAndEditorsWrote) {
  std::istringstream marked("\xef\xbb\xbf" + Csv(SampleRecord()));
  const auto read = ReadCsvChecked(marked);
  ASSERT_TRUE(std::holds_alternative<Record>(read)) << ::testing::PrintToString(std::get<CsvRefusal>(read));
  EXPECT_EQ(std::get<Record>(read).samples, SampleRecord().samples);

  const Record record = SampleRecord();
  std::string startsAsTimes = Csv(record).substr(0, Csv(record).find("time_ms,")) + "time_ms,value\n";
  for (std::size_t n = 0; n < record.samples.size(); ++n) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", record.startsMs[n]);
    startsAsTimes += std::string(time) + "," + std::to_string(record.samples[n]) + "\n";
  }
  std::istringstream earlier(startsAsTimes);
  const auto back = ReadCsvChecked(earlier);
  ASSERT_TRUE(std::holds_alternative<Record>(back)) << ::testing::PrintToString(std::get<CsvRefusal>(back));
  EXPECT_EQ(std::get<Record>(back).samples, record.samples);
  EXPECT_TRUE(std::get<Record>(back).startsMs.empty());
}

// The time taken is written and read back to the second on every kind of date: the turn of the
// year, the days before and after the end of February, which the calendar arithmetic counts from,
// and 29 February of a leap year.
TEST(RecordCsv, TheTimeTakenReadsBackOnEveryKindOfDate) {
  const struct {
    const char* text;
    std::int64_t seconds;  // since 1970-01-01T00:00:00Z
  } dates[] = {
      {"2026-12-11T14:42:03Z", 1'797'000'123},
      {"2027-01-01T00:00:00Z", 1'798'761'600},
      {"2027-01-31T23:59:59Z", 1'801'439'999},
      {"2027-02-15T12:00:00Z", 1'802'692'800},
      {"2027-02-28T23:59:59Z", 1'803'859'199},
      {"2027-03-01T00:00:00Z", 1'803'859'200},
      {"2028-02-29T06:30:00Z", 1'835'418'600},
      {"2028-03-01T00:00:00Z", 1'835'481'600},
  };
  for (const auto& date : dates) {
    SCOPED_TRACE(date.text);
    Record record = SampleRecord();
    record.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(date.seconds));
    const std::string csv = Csv(record);
    EXPECT_NE(csv.find("\n# taken: " + std::string(date.text) + "\n"), std::string::npos) << csv.substr(0, 80);
    std::istringstream in(csv);
    const auto read = ReadCsvChecked(in);
    ASSERT_TRUE(std::holds_alternative<Record>(read)) << ::testing::PrintToString(std::get<CsvRefusal>(read));
    EXPECT_EQ(std::get<Record>(read).takenAt, record.takenAt);
  }
}

TEST(RecordRaw, OneBytePerSample) {
  std::ostringstream out;
  WriteRaw(out, SampleRecord());
  const std::string raw = out.str();
  ASSERT_EQ(raw.size(), 550u);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), 37u);
  EXPECT_EQ(static_cast<unsigned char>(raw.back()), 255u);
}


// A capture's store as TakeRecord leaves it: index 0 unused (-1, a value no sample has), samples
// 1 .. size - 1 and their starts on schedule.
struct CaptureStore {
  std::vector<std::int16_t> values;
  std::vector<double> starts;
};
CaptureStore StoreOf(std::size_t size) {
  CaptureStore store{std::vector<std::int16_t>(size, -1), std::vector<double>(size, -1.0)};
  for (std::size_t i = 1; i < size; ++i) {
    store.values[i] = static_cast<std::int16_t>((i * 37) % 256);
    store.starts[i] = 0.2 * static_cast<double>(i - 1) + 0.0123;
  }
  return store;
}

// The record holds the samples taken, from index 1, as far as the store holds them; their starts
// only where the starts reach the last of them (else none, as for a file without them).
TEST(BuildRecord, TakesTheSamplesTakenFromIndexOne) {
  const struct {
    const char* name;
    std::size_t storeSize;
    int taken;
    std::size_t startsSize;
    std::size_t samples;
    bool startsKept;
  } cases[] = {
      {"a whole record", 551, 550, 551, 550, true},
      {"in the window's larger store", 13001, 550, 13001, 550, true},
      {"cut short by a stop", 551, 300, 551, 300, true},
      {"starts that just reach the last sample taken", 551, 300, 301, 300, true},
      {"starts not known", 551, 550, 0, 550, false},
      {"starts that end before the last sample", 551, 550, 550, 550, false},
      {"more taken than the store holds", 101, 550, 101, 100, true},
      {"nothing taken", 551, 0, 551, 0, false},
      {"an empty store", 0, 550, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaptureStore store = StoreOf(std::max<std::size_t>(c.storeSize, 1));
    CaptureFacts facts;
    facts.outcome.taken = c.taken;
    const Record record = BuildRecord(std::span(store.values).first(c.storeSize),
                                      std::span(store.starts).first(c.startsSize), facts);
    ASSERT_EQ(record.samples.size(), c.samples);
    EXPECT_TRUE(std::equal(record.samples.begin(), record.samples.end(), store.values.begin() + 1));
    if (c.startsKept) {
      ASSERT_EQ(record.startsMs.size(), c.samples);
      EXPECT_TRUE(std::equal(record.startsMs.begin(), record.startsMs.end(), store.starts.begin() + 1));
    } else {
      EXPECT_TRUE(record.startsMs.empty());
    }
  }
}

// The record of a capture on schedule without a trigger, and of one with late starts on a
// trigger: what is known of each goes into its header, the trigger without its time-out, and the
// window reads the file back as the whole record it was.
TEST(BuildRecord, SavesTheCaptureAsItWasTaken) {
  const auto takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'123));
  const struct {
    const char* name;
    int msPerDivision;
    std::size_t length;
    int lateSamples;
    double worstLateMs;
    Trigger chosen;    // as the program had it, with its time-out
    Trigger kept;      // as the record keeps it
    std::string head;  // the header's end
  } cases[] = {
      {"on schedule, no trigger", 10, 550, 0, 0.004, {TriggerEdge::Off, 40, 10.0}, {},
       "# samples: 550\n# late samples: 0\n# worst lateness: 0.004 ms\ntime_ms,value,started_ms\n"},
      {"late starts, on a trigger", 200, 11000, 11, 1.5, {TriggerEdge::Rising, 40, 10.0}, {TriggerEdge::Rising, 40, 0.0},
       "# samples: 11000\n# late samples: 11\n# worst lateness: 1.500 ms\n# trigger: rising 40\n"
       "time_ms,value,started_ms\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStore store = StoreOf(c.length + 1);
    // Samples 101 .. 111 started a whole slot late or more where the capture says so.
    if (c.lateSamples > 0) {
      for (std::size_t i = 101; i <= 111; ++i) store.starts[i] += c.worstLateMs - 0.01 * static_cast<double>(i - 101);
    }
    ScheduleOutcome outcome;
    outcome.taken = static_cast<int>(c.length);
    outcome.lateSamples = c.lateSamples;
    outcome.worstLateMs = c.worstLateMs;
    const Record record = BuildRecord(store.values, store.starts, {takenAt, "COM1", c.msPerDivision, outcome, c.chosen});
    EXPECT_EQ(record.trigger, c.kept);

    const std::string csv = Csv(record);
    EXPECT_NE(csv.find("# port: COM1\n# time base: " + std::to_string(c.msPerDivision) + " ms/div\n"), std::string::npos)
        << csv.substr(0, 300);
    EXPECT_NE(csv.find(c.head), std::string::npos) << csv.substr(0, 300);
    std::istringstream text(csv);
    const auto read = ReadCsvChecked(text);
    ASSERT_TRUE(std::holds_alternative<Record>(read)) << ::testing::PrintToString(std::get<CsvRefusal>(read));
    const Record& back = std::get<Record>(read);
    EXPECT_EQ(back.takenAt, takenAt);
    EXPECT_EQ(back.trigger, c.kept);
    EXPECT_EQ(back.lateSamples, c.lateSamples);
    EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), store.values.begin() + 1));
    ASSERT_EQ(back.startsMs.size(), c.length);
    for (std::size_t n = 0; n < c.length; ++n) {
      ASSERT_NEAR(back.startsMs[n], store.starts[n + 1], 0.0005) << "sample " << n + 1;
    }

    // The facts a program words the record's lateness from, read back as the capture gave them.
    const CaptureFacts facts = FactsOf(back);
    EXPECT_EQ(facts.takenAt, takenAt);
    EXPECT_EQ(facts.port, "COM1");
    EXPECT_EQ(facts.msPerDivision, c.msPerDivision);
    EXPECT_EQ(facts.trigger, c.kept);
    EXPECT_EQ(facts.outcome.taken, outcome.taken);
    EXPECT_EQ(facts.outcome.lateSamples, outcome.lateSamples);
    EXPECT_DOUBLE_EQ(facts.outcome.worstLateMs, outcome.worstLateMs);
    EXPECT_FALSE(facts.outcome.stopped || facts.outcome.timedOut);
  }
}

}  // namespace
}  // namespace valomer::scope
