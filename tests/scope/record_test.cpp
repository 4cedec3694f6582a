// A record written as CSV reads back the same, its header says what it holds, its times are
// when each sample was taken, and its bytes are the same in every locale. Files written before
// the times were measured read back too.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "comma_locale.h"
#include "record.h"

namespace valomer::scope {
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
      "time_ms,value\n"
      "0.012,0\n"
      "0.200,37\n";
  EXPECT_EQ(csv.substr(0, expectedHead.size()), expectedHead);
  EXPECT_NE(csv.find("\n109.800,255\n"), std::string::npos) << "the last sample at 549 x 0.2 ms";
}

// Each line gives when the sample was taken, to the microsecond: a record that kept its
// schedule reads as its 0.2 ms grid, a late sample as late as it was; one whose times are not
// known (read from an earlier file that had none) is written on the grid.
TEST(RecordCsv, TimesAreWhenEachSampleWasTaken) {
  const Record late = SampleRecord();
  const std::string csv = Csv(late);
  for (const char* line : {"\n19.800,", "\n21.813,", "\n21.863,", "\n22.413,", "\n22.600,", "\n22.800,",
                           "\n109.800,255\n"}) {
    EXPECT_NE(csv.find(line), std::string::npos) << line;
  }
  Record unknown = SampleRecord();
  unknown.startsMs.clear();
  const std::string grid = Csv(unknown);
  EXPECT_NE(grid.find("time_ms,value\n0.000,0\n0.200,37\n0.400,"), std::string::npos);
  EXPECT_NE(grid.find("\n20.000,"), std::string::npos);
  EXPECT_NE(grid.find("\n109.800,255\n"), std::string::npos);
}

// Files written before the times were measured give the grid to a tenth; they read back, the
// grid as their times.
TEST(RecordCsv, ReadsTheEarlierFormat) {
  std::istringstream in(
      "# Valomer 1.0.0 record\n# taken: 2026-12-13T14:05:12Z\n# port: COM2\n# time base: 10 ms/div\n"
      "# sample spacing: 0.2 ms\n# samples: 3\n# late samples: 0\n# worst lateness: 0.004 ms\n"
      "time_ms,value\n0.0,128\n0.2,131\n0.4,255\n");
  const auto record = ReadCsv(in);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->samples, (std::vector<std::int16_t>{128, 131, 255}));
  EXPECT_EQ(record->startsMs, (std::vector<double>{0.0, 0.2, 0.4}));
  EXPECT_EQ(record->msPerDivision, 10);
  EXPECT_DOUBLE_EQ(record->worstLateMs, 0.004);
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

TEST(RecordCsv, RefusesWhatIsNoRecord) {
  // "0,2,131": a line of a file written under a decimal-comma locale before numbers were
  // written locale-free; its time's decimal digit is no sample value.
  for (const char* text : {"", "hello\n", "# x\ntime_ms,value\n0.0,256\n", "time_ms,value\n0.0\n",
                           "time_ms,value\n0,0,128\n0,2,131\n", "time_ms,value\n0.000,12x\n",
                           "time_ms,value\nabc,12\n"}) {
    std::istringstream in(text);
    EXPECT_FALSE(ReadCsv(in).has_value()) << text;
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

}  // namespace
}  // namespace valomer::scope
