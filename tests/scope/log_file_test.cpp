// A log's file read back: whole, and cut where a kill -9 or a power cut leaves it (inside a
// value, inside a start, after a comma, inside the last comment line), each read in pieces of
// every size, as the window reads it; and the files that are no log refused at their line.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "data_log.h"
#include "log_file.h"

namespace valomer::scope {
namespace {

struct Read {
  std::variant<LogFacts, CsvRefusal> result;
  std::vector<int> values;
  std::vector<double> starts;
};

// The file fed to a reader `piece` bytes at a time.
Read ReadInPieces(const std::string& file, std::size_t piece) {
  Read read;
  LogReader reader([&read](int value, double started) {
    read.values.push_back(value);
    read.starts.push_back(started);
  });
  for (std::size_t at = 0; at < file.size(); at += piece) {
    if (!reader.Feed(std::string_view(file).substr(at, piece))) break;
  }
  read.result = reader.Finish();
  return read;
}

// A log of three samples at 100 ms as the writer writes it, with its last line.
std::string Header() {
  LogPlan plan;
  plan.intervalMs = 100;
  plan.port = "COM2";
  plan.program = "Valomer-record 1.0.0";
  return LogHeader(plan, std::chrono::system_clock::time_point(std::chrono::seconds(1'797'217'200)));
}
const std::string kSamples = LogLine(0, 100, 128, 0.004) + LogLine(1, 100, 131, 100.003) + LogLine(2, 100, 255, 212.5);
const std::string kFooter = LogFooter(1, 12.5);

TEST(LogFile, WholeAndCutLogsReadBack) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<int> values;
    std::size_t cutLine;   // 0: whole
    bool footer;           // the lateness is known
  };
  // Lines: 1-4 comments, 5 the header, 6-8 the samples, 9 the last line.
  const std::vector<Case> cases{
      {"whole", Header() + kSamples + kFooter, {128, 131, 255}, 0, true},
      {"killed between two samples: no last line", Header() + kSamples, {128, 131, 255}, 0, false},
      {"cut inside a value", Header() + kSamples + "300.0,25", {128, 131, 255}, 9, false},
      {"cut inside a start", Header() + kSamples + "300.0,255,300.00", {128, 131, 255}, 9, false},
      {"cut after a comma", Header() + kSamples + "300.0,", {128, 131, 255}, 9, false},
      {"cut before the first sample is whole", Header() + "0.0,12", {}, 6, false},
      {"cut inside the last line", Header() + kSamples + "# late samples: 1, wor", {128, 131, 255}, 9, false},
      {"whole, with Windows line ends", [] {
         std::string crlf;
         for (const char c : Header() + kSamples + kFooter) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), {128, 131, 255}, 0, true},
      {"whole, blank lines after the last line", Header() + kSamples + kFooter + "\n\n", {128, 131, 255}, 0, true},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64 * 1024}}) {
      const Read read = ReadInPieces(c.file, piece);
      const auto* facts = std::get_if<LogFacts>(&read.result);
      ASSERT_NE(facts, nullptr) << c.name << ", pieces of " << piece << ": "
                                << static_cast<int>(std::get<CsvRefusal>(read.result).fault);
      EXPECT_EQ(read.values, c.values) << c.name << ", pieces of " << piece;
      EXPECT_EQ(facts->samples, static_cast<std::int64_t>(c.values.size())) << c.name;
      EXPECT_EQ(facts->cutLine, c.cutLine) << c.name << ", pieces of " << piece;
      EXPECT_EQ(facts->lateSamples.has_value(), c.footer) << c.name;
      EXPECT_EQ(facts->intervalMs, 100) << c.name;
      EXPECT_EQ(facts->port, "COM2") << c.name;
      EXPECT_EQ(facts->takenAt, std::chrono::system_clock::time_point(std::chrono::seconds(1'797'217'200)));
    }
  }
  const Read whole = ReadInPieces(Header() + kSamples + kFooter, 3);
  EXPECT_EQ(whole.starts, (std::vector<double>{0.004, 100.003, 212.5}));
  EXPECT_EQ(std::get<LogFacts>(whole.result).lateSamples, 1);
  EXPECT_EQ(std::get<LogFacts>(whole.result).worstLateMs, 12.5);
}

// What is wrong before the file's last line is refused there, cut or not after it: only the
// line the file ends in may be short.
TEST(LogFile, NoLogIsRefusedAtItsLine) {
  struct Case {
    std::string name;
    std::string file;
    std::size_t line;
    CsvFault fault;
    std::string excerpt;
  };
  const std::string head = Header();
  const std::vector<Case> cases{
      {"a record", "# Valomer 1.0.0 record\n# time base: 10 ms/div\ntime_ms,value,started_ms\n", 1, CsvFault::NotALog,
       "# Valomer 1.0.0 record"},
      {"empty", "", 1, CsvFault::NoHeader, ""},
      {"cut in its header", "# Valomer-record 1.0.0 log\n# inter", 2, CsvFault::CutLine, "# inter"},
      {"no interval", "# Valomer-record 1.0.0 log\ntime_ms,value,started_ms\n", 2, CsvFault::NoInterval, ""},
      {"interval of 0 ms", "# V log\n# interval: 0 ms\ntime_ms,value,started_ms\n", 2, CsvFault::IntervalOutOfRange,
       "0 ms"},
      {"interval past a minute", "# V log\n# interval: 60001 ms\n", 2, CsvFault::IntervalOutOfRange, "60001 ms"},
      {"a time off its sample's", head + LogLine(0, 100, 1, 0.0) + "150.0,2,150.0\n", 7, CsvFault::TimeOffItsSlot,
       "150.0"},
      {"a sample missing", head + LogLine(0, 100, 1, 0.0) + LogLine(2, 100, 1, 200.0), 7, CsvFault::TimeOffItsSlot,
       "200.0"},
      {"a value past 255", head + "0.0,256,0.0\n", 6, CsvFault::ValueOutOfRange, ""},
      {"a value in a comma locale", head + "0,0,12,0,0\n", 6, CsvFault::FieldCount, ""},
      {"a start that is no time", head + "0.0,1,nan\n", 6, CsvFault::LogStartNoTime, "nan"},
      {"a short value, not at the end", head + "0.0,1\n" + LogLine(1, 100, 1, 100.0), 6, CsvFault::FieldCount, ""},
      {"more late samples than samples", head + kSamples + LogFooter(4, 1.0), 9, CsvFault::LogEndNoLateness,
       "# late samples: 4, worst lateness: 1.000 ms"},
      {"a sample after the last line", head + kSamples + kFooter + LogLine(3, 100, 1, 300.0), 10,
       CsvFault::LineAfterTheEnd, "300.0,1,300.000"},
      {"a control byte in a comment", "# V log\n# port: C\x1b\n", 2, CsvFault::ControlInHeader, "# port: C\\x1b"},
      {"no line ends", "# V log\n" + std::string(5000, '1'), 2, CsvFault::LineTooLong, std::string(40, '1')},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64 * 1024}}) {
      const Read read = ReadInPieces(c.file, piece);
      const auto* refusal = std::get_if<CsvRefusal>(&read.result);
      ASSERT_NE(refusal, nullptr) << c.name << ", pieces of " << piece;
      EXPECT_EQ(refusal->line, c.line) << c.name;
      EXPECT_EQ(refusal->fault, c.fault) << c.name << ": " << static_cast<int>(refusal->fault);
      EXPECT_EQ(refusal->excerpt, c.excerpt) << c.name;
    }
  }
  // The figures a box words: the sample and its grid time, the value, the fields.
  const auto off = std::get<CsvRefusal>(ReadInPieces(head + LogLine(0, 100, 1, 0.0) + "150.0,2,150.0\n", 9).result);
  EXPECT_EQ(off.number, 2);
  EXPECT_EQ(off.slotMs, 100.0);
  EXPECT_EQ(std::get<CsvRefusal>(ReadInPieces(head + "0.0,256,0.0\n", 9).result).number, 256);
  const auto fields = std::get<CsvRefusal>(ReadInPieces(head + "0,0,12,0,0\n", 9).result);
  EXPECT_EQ(fields.number, 5);
  EXPECT_EQ(fields.expected, 3);
}

TEST(LogFile, WhichReaderAFileIsFor) {
  EXPECT_TRUE(StartsAsLog(Header()));
  EXPECT_TRUE(StartsAsLog("\xef\xbb\xbf# Valomer-record 1.0.0 log\r\n"));
  EXPECT_TRUE(StartsAsLog("# Valomer 1.0.0 log"));
  EXPECT_FALSE(StartsAsLog("# Valomer 1.0.0 record\n# interval: 10 ms\n"));
  EXPECT_FALSE(StartsAsLog("time_ms,value\n"));
  // Through a stream, as ReadCsv reads.
  std::istringstream in(Header() + kSamples + "300.0,2");
  std::vector<int> values;
  const auto read = ReadLog(in, [&values](int value, double) { values.push_back(value); });
  ASSERT_TRUE(std::holds_alternative<LogFacts>(read));
  EXPECT_EQ(std::get<LogFacts>(read).cutLine, 9u);
  EXPECT_EQ(values.size(), 3u);
}

}  // namespace
}  // namespace valomer::scope
