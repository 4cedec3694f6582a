#include "log_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <system_error>
#include <utility>

#include "csv_text.h"
#include "data_log.h"

namespace valomer::scope {

namespace {

constexpr std::string_view kHeader = "time_ms,value,started_ms";
constexpr std::string_view kBom = "\xef\xbb\xbf";
// No line the writer writes is near this long; a file without line ends is refused at it
// instead of being gathered whole.
constexpr std::size_t kLongestLine = 4096;


// The value after "# name: ", if the line is that one.
std::optional<std::string_view> Field(std::string_view line, std::string_view name) {
  if (!line.starts_with("# ")) return std::nullopt;
  line.remove_prefix(2);
  if (!line.starts_with(name) || !line.substr(name.size()).starts_with(": ")) return std::nullopt;
  return line.substr(name.size() + 2);
}

// What precedes " unit" at the end of `text`, if it ends so.
std::optional<std::string_view> Before(std::string_view text, std::string_view unit) {
  if (!text.ends_with(unit)) return std::nullopt;
  return text.substr(0, text.size() - unit.size());
}

bool HasControl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return true;
  }
  return false;
}

}  // namespace

bool StartsAsLog(std::string_view start) {
  if (start.starts_with(kBom)) start.remove_prefix(kBom.size());
  const std::string_view first = start.substr(0, start.find('\n'));
  const std::string_view line = first.ends_with('\r') ? first.substr(0, first.size() - 1) : first;
  return line.starts_with("# ") && line.ends_with(" log");
}

LogReader::LogReader(std::function<void(int value, double startedMs)> sample) : sample_(std::move(sample)) {}

bool LogReader::Refuse(CsvFault fault, std::string_view text, std::size_t most, long long number, long long expected,
                       double slotMs) {
  refusal_ = CsvRefusal{lineNumber_, fault, ShownText(text, most), number, expected, 0, slotMs};
  return false;
}

bool LogReader::Feed(std::string_view bytes) {
  while (!refusal_ && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      if (pending_.size() > kLongestLine) {
        lineNumber_ += 1;
        return Refuse(CsvFault::LineTooLong, pending_, 40, static_cast<long long>(kLongestLine));
      }
      return true;
    }
    ++lineNumber_;
    if (pending_.empty()) {
      Line(bytes.substr(0, end));
    } else {
      pending_.append(bytes.substr(0, end));
      Line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  return !refusal_;
}

bool LogReader::Line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (firstLine_) {
    firstLine_ = false;
    if (line.starts_with(kBom)) line.remove_prefix(kBom.size());
    if (!StartsAsLog(line)) return Refuse(CsvFault::NotALog, line);
  }
  if (footerRead_) {
    if (line.empty()) return true;  // blank lines after the end: an editor's
    return Refuse(CsvFault::LineAfterTheEnd, line);
  }
  if (line.starts_with("#") && HasControl(line)) {
    return Refuse(CsvFault::ControlInHeader, line, 60);
  }
  if (!headerRead_) {
    if (line == kHeader) {
      if (facts_.intervalMs == 0) return Refuse(CsvFault::NoInterval);
      headerRead_ = true;
    } else if (const auto taken = Field(line, "taken")) {
      const auto when = ReadIsoUtc(*taken);
      if (const auto* fault = std::get_if<IsoUtcFault>(&when)) {
        return Refuse(*fault == IsoUtcFault::Form ? CsvFault::TakenNoTime : CsvFault::TakenOutOfClock, *taken);
      }
      facts_.takenAt = std::get<std::chrono::system_clock::time_point>(when);
    } else if (const auto port = Field(line, "port")) {
      facts_.port = *port == "none" ? "" : std::string(*port);
    } else if (const auto interval = Field(line, "interval")) {
      const auto figure = Before(*interval, " ms");
      const std::optional<int> ms = figure ? ParseWhole<int>(*figure) : std::nullopt;
      if (!ms || *ms < kMinLogIntervalMs || *ms > kMaxLogIntervalMs) {
        return Refuse(CsvFault::IntervalOutOfRange, *interval);
      }
      facts_.intervalMs = *ms;
    } else if (!line.starts_with("#")) {
      return Refuse(CsvFault::NotTheHeader, line);
    }
    return true;
  }
  // The last comment line: "# late samples: 3, worst lateness: 12.500 ms".
  if (const auto late = Field(line, "late samples")) {
    constexpr std::string_view kWorst = ", worst lateness: ";
    const std::size_t comma = late->find(kWorst);
    // Plain figures with a flag each: GCC 12 takes an optional's value here for uninitialized.
    std::int64_t count = -1;
    double worst = -1.0;
    if (comma != std::string_view::npos) {
      count = ParseWhole<std::int64_t>(late->substr(0, comma)).value_or(-1);
      const auto worstText = Before(late->substr(comma + kWorst.size()), " ms");
      if (worstText) worst = ParseWhole<double>(*worstText).value_or(-1.0);
    }
    if (count < 0 || count > facts_.samples || !std::isfinite(worst) || worst < 0.0) {
      return Refuse(CsvFault::LogEndNoLateness, line, 60, 0, facts_.samples);
    }
    facts_.lateSamples = count;
    facts_.worstLateMs = worst;
    footerRead_ = true;
    return true;
  }
  // A sample: "i x interval.0,value,started".
  if (const auto commas = std::count(line.begin(), line.end(), ','); commas != 2) {
    return Refuse(CsvFault::FieldCount, {}, 0, commas + 1, 3);
  }
  const std::size_t first = line.find(','), second = line.find(',', first + 1);
  const std::string_view fields[3] = {line.substr(0, first), line.substr(first + 1, second - first - 1),
                                      line.substr(second + 1)};
  const std::int64_t n = facts_.samples;
  const double due = static_cast<double>(n) * facts_.intervalMs;
  // The writer's own text of the grid point first: exact, and cheaper than a number's parse.
  std::string expected;
  AppendInteger(expected, n * facts_.intervalMs);
  const bool onGrid = fields[0].size() == expected.size() + 2 && fields[0].starts_with(expected) &&
                      fields[0].ends_with(".0");
  const std::optional<double> timeMs = onGrid ? due : ParseWhole<double>(fields[0]);
  if (!timeMs || std::abs(*timeMs - due) > 0.0005) {
    return Refuse(CsvFault::TimeOffItsSlot, fields[0], 40, n + 1, 0, due);
  }
  const std::optional<int> value = ParseWhole<int>(fields[1]);
  if (!value) return Refuse(CsvFault::ValueNotWhole, fields[1]);
  if (*value < 0 || *value > 255) return Refuse(CsvFault::ValueOutOfRange, {}, 0, *value);
  const std::optional<double> started = ParseWhole<double>(fields[2]);
  if (!started || !std::isfinite(*started) || *started < 0.0) {
    return Refuse(CsvFault::LogStartNoTime, fields[2]);
  }
  ++facts_.samples;
  sample_(*value, *started);
  return true;
}

std::variant<LogFacts, CsvRefusal> LogReader::Finish() {
  if (!refusal_ && !pending_.empty()) {
    ++lineNumber_;
    // Only a line among the samples or the last one may be cut: a header cut short says nothing
    // of the samples, and a comment line's end is no number that could read short.
    if (!headerRead_) {
      Refuse(CsvFault::CutLine, pending_);
    } else if (!footerRead_) {
      facts_.cutLine = lineNumber_;
    } else {
      Line(pending_);  // after the last line: refused, or blank spaces let be
    }
    pending_.clear();
  }
  if (refusal_) return *refusal_;
  if (!headerRead_) {
    lineNumber_ += 1;
    Refuse(CsvFault::NoHeader);
    return *refusal_;
  }
  return facts_;
}

std::variant<LogFacts, CsvRefusal> ReadLog(std::istream& in, std::function<void(int value, double startedMs)> sample) {
  LogReader reader(std::move(sample));
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!reader.Feed(std::string_view(chunk, got))) break;
  }
  return reader.Finish();
}

}  // namespace valomer::scope
