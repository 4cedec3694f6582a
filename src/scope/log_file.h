#pragma once
// Reading a log's file (data_log.h writes it) back, of any length, a piece at a time: each sample
// is handed on as its line is read, so that a reader keeps what it needs (the window a summary,
// log_summary.h) and never the whole file.
//
// A log is written while it is taken and flushed every second, so a file whose log was killed
// or lost its power ends in the middle of a line, or after a sample without the last comment
// line. Both read back: the line the file ends in is kept out (its last field may be short:
// "55" read as "5") and said so; a missing last line leaves the lateness unknown. Anything else
// that is not what the writer writes is refused at its line, as a record is.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "record.h"

namespace valomer::scope {

// What a log's file says besides its samples.
struct LogFacts {
  std::chrono::system_clock::time_point takenAt{};
  std::string port;          // "COM1", "COM2" or "" (none)
  int intervalMs = 0;        // kMinLogIntervalMs .. kMaxLogIntervalMs
  std::int64_t samples = 0;  // the whole lines read
  // From the last comment line; none where the file ends before it.
  std::optional<std::int64_t> lateSamples;
  std::optional<double> worstLateMs;
  // The file ends inside this line (from 1), which was kept out; 0 where it ends whole.
  std::size_t cutLine = 0;
};

// True where `start`, the first bytes of a file, begin with a log's first line ("# … log"):
// which reader a file is for.
bool StartsAsLog(std::string_view start);

class LogReader {
 public:
  // `sample` gets each sample's value and start, in order, as its line is read whole.
  explicit LogReader(std::function<void(int value, double startedMs)> sample);

  // The next bytes of the file; false once it is refused (nothing more needs to be read).
  bool Feed(std::string_view bytes);
  // The file has ended: the facts, or the line that is wrong and why.
  std::variant<LogFacts, CsvRefusal> Finish();

 private:
  bool Line(std::string_view line);
  // Refuses the file at the line read last; the excerpt of `text` as a refusal shows it.
  bool Refuse(CsvFault fault, std::string_view text = {}, std::size_t most = 40, long long number = 0,
              long long expected = 0, double slotMs = 0.0);

  std::function<void(int, double)> sample_;
  LogFacts facts_;
  std::string pending_;        // the line not yet ended
  std::size_t lineNumber_ = 0;
  bool headerRead_ = false;    // "time_ms,value,started_ms" has been read
  bool footerRead_ = false;    // the last comment line has been read
  bool firstLine_ = true;
  std::optional<CsvRefusal> refusal_;
};

// The whole of `in` through a LogReader.
std::variant<LogFacts, CsvRefusal> ReadLog(std::istream& in, std::function<void(int value, double startedMs)> sample);

}  // namespace valomer::scope
