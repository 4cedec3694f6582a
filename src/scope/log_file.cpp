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

// The whole of `text` as a number, or nothing; from_chars never looks at a locale.
template <typename Number>
std::optional<Number> Parse(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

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

std::string Number(long long value) {
  std::string text;
  AppendInteger(text, value);
  return text;
}

}  // namespace

bool StartsAsLog(std::string_view start) {
  if (start.starts_with(kBom)) start.remove_prefix(kBom.size());
  const std::string_view first = start.substr(0, start.find('\n'));
  const std::string_view line = first.ends_with('\r') ? first.substr(0, first.size() - 1) : first;
  return line.starts_with("# ") && line.ends_with(" log");
}

LogReader::LogReader(std::function<void(int value, double startedMs)> sample) : sample_(std::move(sample)) {}

bool LogReader::Refuse(std::string reason) {
  refusal_ = CsvRefusal{lineNumber_, std::move(reason)};
  return false;
}

bool LogReader::Feed(std::string_view bytes) {
  while (!refusal_ && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      if (pending_.size() > kLongestLine) {
        lineNumber_ += 1;
        return Refuse("vrstica je daljša od " + Number(kLongestLine) + " znakov: " + QuotedText(pending_, 40) +
                      " … (zapis ima kratke vrstice).");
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
    if (!StartsAsLog(line)) return Refuse("prva vrstica " + QuotedText(line, 40) + " ni glava zapisa (»# … log«).");
  }
  if (footerRead_) {
    if (line.empty()) return true;  // blank lines after the end: an editor's
    return Refuse("za zadnjo vrstico zapisa stoji še " + QuotedText(line, 40) + ".");
  }
  if (line.starts_with("#") && HasControl(line)) {
    return Refuse("v vrstici s komentarjem je kontrolni znak: " + QuotedText(line, 60) + ".");
  }
  if (!headerRead_) {
    if (line == kHeader) {
      if (facts_.intervalMs == 0) return Refuse("glava ne navaja intervala (»# interval:«).");
      headerRead_ = true;
    } else if (const auto taken = Field(line, "taken")) {
      const auto when = ReadIsoUtc(*taken);
      if (const auto* fault = std::get_if<IsoUtcFault>(&when)) {
        return Refuse(*fault == IsoUtcFault::Form
                          ? "čas začetka " + QuotedText(*taken, 40) + " ni datum in čas UTC v obliki LLLL-MM-DDTHH:MM:SSZ."
                          : "čas začetka " + QuotedText(*taken, 40) + " je zunaj obsega ure programa.");
      }
      facts_.takenAt = std::get<std::chrono::system_clock::time_point>(when);
    } else if (const auto port = Field(line, "port")) {
      facts_.port = *port == "none" ? "" : std::string(*port);
    } else if (const auto interval = Field(line, "interval")) {
      const auto figure = Before(*interval, " ms");
      const std::optional<int> ms = figure ? Parse<int>(*figure) : std::nullopt;
      if (!ms || *ms < kMinLogIntervalMs || *ms > kMaxLogIntervalMs) {
        return Refuse("interval " + QuotedText(*interval, 40) + " ni celo število ms od " + Number(kMinLogIntervalMs) +
                      " do " + Number(kMaxLogIntervalMs) + ".");
      }
      facts_.intervalMs = *ms;
    } else if (!line.starts_with("#")) {
      return Refuse("namesto glave " + QuotedText(kHeader) + " stoji " + QuotedText(line, 40) + ".");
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
      count = Parse<std::int64_t>(late->substr(0, comma)).value_or(-1);
      const auto worstText = Before(late->substr(comma + kWorst.size()), " ms");
      if (worstText) worst = Parse<double>(*worstText).value_or(-1.0);
    }
    if (count < 0 || count > facts_.samples || !std::isfinite(worst) || worst < 0.0) {
      return Refuse("zadnja vrstica " + QuotedText(line, 60) + " ne navaja zamujenih vzorcev (od 0 do " +
                    Number(facts_.samples) + ") in največje zamude v ms.");
    }
    facts_.lateSamples = count;
    facts_.worstLateMs = worst;
    footerRead_ = true;
    return true;
  }
  // A sample: "i x interval.0,value,started".
  if (std::count(line.begin(), line.end(), ',') != 2) {
    return Refuse("vrstica " + QuotedText(line, 40) + " nima treh polj (" + std::string(kHeader) + ").");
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
  const std::optional<double> timeMs = onGrid ? due : Parse<double>(fields[0]);
  if (!timeMs || std::abs(*timeMs - due) > 0.0005) {
    return Refuse("čas " + QuotedText(fields[0], 40) + " ni čas " + Number(n + 1) + ". vzorca (" + expected +
                  ".0 ms).");
  }
  const std::optional<int> value = Parse<int>(fields[1]);
  if (!value || *value < 0 || *value > 255) {
    return Refuse("vrednost " + QuotedText(fields[1], 40) + " ni celo število od 0 do 255.");
  }
  const std::optional<double> started = Parse<double>(fields[2]);
  if (!started || !std::isfinite(*started) || *started < 0.0) {
    return Refuse("začetek " + QuotedText(fields[2], 40) + " ni število ms, 0 ali več.");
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
      Refuse("datoteka se konča sredi glave, v vrstici " + QuotedText(pending_, 40) + ".");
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
    return CsvRefusal{lineNumber_, "datoteka se konča brez glave " + QuotedText(kHeader) + "."};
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
