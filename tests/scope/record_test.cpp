// A record written as CSV reads back the same, and its header says what it holds.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "record.h"

namespace valomer::scope {
namespace {

Record SampleRecord() {
  Record record;
  for (int i = 0; i < 550; ++i) record.samples.push_back(static_cast<std::int16_t>((i * 37) % 256));
  record.samples.front() = 0;
  record.samples.back() = 255;
  record.msPerDivision = 10;
  record.port = "COM2";
  record.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'123));
  record.lateSamples = 3;
  record.worstLateMs = 1.8125;
  return record;
}

TEST(RecordCsv, ReadsBackWhatWasWritten) {
  const Record record = SampleRecord();
  std::stringstream text;
  WriteCsv(text, record, "Valomer 1.0.0");
  const auto back = ReadCsv(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->samples, record.samples);
  EXPECT_EQ(back->msPerDivision, 10);
  EXPECT_EQ(back->port, "COM2");
  EXPECT_EQ(back->takenAt, record.takenAt);
  EXPECT_EQ(back->lateSamples, 3);
  EXPECT_NEAR(back->worstLateMs, 1.8125, 0.0005);
}

TEST(RecordCsv, HeaderSaysWhatItHolds) {
  std::stringstream text;
  WriteCsv(text, SampleRecord(), "Valomer 1.0.0");
  const std::string csv = text.str();
  const std::string expectedHead =
      "# Valomer 1.0.0 record\n"
      "# taken: 2026-12-11T14:42:03Z\n"
      "# port: COM2\n"
      "# time base: 10 ms/div\n"
      "# sample spacing: 0.2 ms\n"
      "# samples: 550\n"
      "# late samples: 3\n"
      "# worst lateness: 1.812 ms\n"
      "time_ms,value\n"
      "0.0,0\n"
      "0.2,37\n";
  EXPECT_EQ(csv.substr(0, expectedHead.size()), expectedHead);
  EXPECT_NE(csv.find("\n109.8,255\n"), std::string::npos) << "the last sample at 549 x 0.2 ms";
}

// A record taken on a trigger says so in one header line; one without names none, and reads
// back as taken without a trigger.
TEST(RecordCsv, NotesItsTrigger) {
  Record record = SampleRecord();
  record.trigger = Trigger{TriggerEdge::Rising, 128, 5.0};
  std::stringstream text;
  WriteCsv(text, record, "Valomer 1.0.0");
  EXPECT_NE(text.str().find("# worst lateness: 1.812 ms\n# trigger: rising 128\ntime_ms,value\n"), std::string::npos);
  const auto back = ReadCsv(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->trigger, (Trigger{TriggerEdge::Rising, 128, 0.0}));
  EXPECT_EQ(back->samples, record.samples);

  std::stringstream plain;
  WriteCsv(plain, SampleRecord(), "Valomer 1.0.0");
  EXPECT_EQ(plain.str().find("# trigger"), std::string::npos);
  const auto untriggered = ReadCsv(plain);
  ASSERT_TRUE(untriggered.has_value());
  EXPECT_FALSE(untriggered->trigger.On());
}

TEST(RecordCsv, RefusesWhatIsNoRecord) {
  for (const char* text : {"", "hello\n", "# x\ntime_ms,value\n0.0,256\n", "time_ms,value\n0.0\n"}) {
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
