#include "record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <istream>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "capture_schedule.h"
#include "time_bases.h"

namespace valomer::scope {

namespace {

// With the starts each sample's conversion was measured to begin at, and without (as files
// were written before the starts were kept).
constexpr std::string_view kHeader = "time_ms,value,started_ms";
constexpr std::string_view kSlotsHeader = "time_ms,value";

// Days since 1970-01-01 of a proleptic Gregorian date (the civil-from-days inverse): portable,
// where timegm is not.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3u : 9u)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// UTC, to the second: "2026-12-13T14:05:12Z".
std::string IsoUtc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  if (const std::tm* converted = std::gmtime(&seconds)) utc = *converted;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<std::chrono::system_clock::time_point> ParseIsoUtc(const std::string& text) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  if (std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u%c", &year, &month, &day, &hour, &minute, &second,
                  &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// The value after "# name: " in a comment line, if the line is that one.
std::optional<std::string> Field(const std::string& line, std::string_view name) {
  const std::string prefix = "# " + std::string(name) + ": ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  return line.substr(prefix.size());
}

// Numbers go through std::to_chars and std::from_chars, which never look at a locale: the
// window's toolkit sets the process's locale from the desktop's, and with a Slovene one
// printf and strtod take a decimal comma, which in a CSV splits the time into two fields.

void AppendInteger(std::string& text, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

// `value` with three decimals: milliseconds to the microsecond.
void AppendMs(std::string& text, double value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
  if (result.ec != std::errc()) {
    text += "0.000";  // beyond 10^60 ms: no time a record has
    return;
  }
  text.append(digits, result.ptr);
}

// Sample n's slot (n from 0) to a tenth: n x 0.2 to one decimal place is exact in text even
// where the double is not.
void AppendSlotMs(std::string& text, std::size_t n) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(n) * kSampleSpacingMs,
                                    std::chars_format::fixed, 1);
  text.append(digits, result.ptr);
}

// The whole of `text` as a number, or nothing.
template <typename Number>
std::optional<Number> Parse(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// A header figure with its unit after a space ("10 ms/div", "0.004 ms"), or bare.
template <typename Number>
std::optional<Number> ParseFigure(std::string_view text) {
  return Parse<Number>(text.substr(0, text.find(' ')));
}

}  // namespace

void WriteCsv(std::ostream& out, const Record& record, const std::string& program) {
  std::string text;
  text.reserve(64 * 16 + record.samples.size() * 16);
  text += "# " + program + " record\n";
  text += "# taken: " + IsoUtc(record.takenAt) + "\n";
  text += "# port: " + (record.port.empty() ? std::string("none") : record.port) + "\n";
  text += "# time base: ";
  AppendInteger(text, record.msPerDivision);
  text += " ms/div\n# sample spacing: 0.2 ms\n# samples: ";
  AppendInteger(text, static_cast<long long>(record.samples.size()));
  text += "\n# late samples: ";
  AppendInteger(text, record.lateSamples);
  text += "\n# worst lateness: ";
  AppendMs(text, record.worstLateMs);
  text += " ms\n";
  if (record.trigger.On()) text += "# trigger: " + TriggerText(record.trigger) + "\n";
  const bool measured = !record.startsMs.empty() && record.startsMs.size() == record.samples.size();
  text += measured ? kHeader : kSlotsHeader;
  text += '\n';
  for (std::size_t n = 0; n < record.samples.size(); ++n) {
    AppendSlotMs(text, n);
    text += ',';
    AppendInteger(text, record.samples[n]);
    if (measured) {
      text += ',';
      AppendMs(text, record.startsMs[n]);
    }
    text += '\n';
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteRaw(std::ostream& out, const Record& record) {
  for (const std::int16_t value : record.samples) out.put(static_cast<char>(static_cast<unsigned char>(value)));
}

namespace {

// "»text«": a field quoted in a reason.
std::string Quoted(std::string_view text) { return "\u00bb" + std::string(text) + "\u00ab"; }

std::string Number(long long value) {
  std::string text;
  AppendInteger(text, value);
  return text;
}

// Both readers: `whole` holds the file to a whole record's time base and length as well.
std::variant<Record, CsvRefusal> Read(std::istream& in, bool whole) {
  Record record;
  std::string line;
  std::size_t lineNumber = 0;
  std::size_t columns = 0;  // 2 or 3 once the header line is read
  std::size_t baseLine = 0;          // where "# time base:" is, if anywhere
  std::string baseText;
  std::size_t countLine = 0;         // where "# samples:" is, if anywhere
  std::optional<long long> countSaid;
  const auto refuse = [&lineNumber](std::string reason) { return CsvRefusal{lineNumber, std::move(reason)}; };
  // A file saved again on Windows has "\r\n" line ends.
  const auto nextLine = [&in, &line, &lineNumber] {
    if (!std::getline(in, line)) return false;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  while (columns == 0 && nextLine()) {
    if (line == kHeader) {
      columns = 3;
    } else if (line == kSlotsHeader) {
      columns = 2;
    } else if (auto taken = Field(line, "taken")) {
      if (auto when = ParseIsoUtc(*taken)) record.takenAt = *when;
    } else if (auto port = Field(line, "port")) {
      record.port = *port == "none" ? "" : *port;
    } else if (auto base = Field(line, "time base")) {
      record.msPerDivision = ParseFigure<int>(*base).value_or(0);
      baseLine = lineNumber;
      baseText = *base;
    } else if (auto count = Field(line, "samples")) {
      countLine = lineNumber;
      countSaid = Parse<long long>(*count);
      if (whole && !countSaid) return refuse("\u0161tevilo vzorcev " + Quoted(*count) + " ni celo \u0161tevilo.");
    } else if (auto late = Field(line, "late samples")) {
      record.lateSamples = ParseFigure<int>(*late).value_or(0);
    } else if (auto worst = Field(line, "worst lateness")) {
      record.worstLateMs = ParseFigure<double>(*worst).value_or(0.0);
    } else if (auto trigger = Field(line, "trigger")) {
      if (auto parsed = ParseTrigger(*trigger)) record.trigger = *parsed;
    } else if (line.rfind("#", 0) != 0) {
      return refuse("namesto glave " + Quoted(kHeader) + " ali " + Quoted(kSlotsHeader) + " stoji " +
                    Quoted(line.substr(0, 40)) + ".");
    }
  }
  if (columns == 0) {
    ++lineNumber;
    return refuse("datoteka se kon\u010da brez glave " + Quoted(kHeader) + " ali " + Quoted(kSlotsHeader) + ".");
  }
  // A whole record's length, from its time base.
  std::size_t length = 0;
  if (whole) {
    const std::optional<int> base = TimeBaseIndexAt(record.msPerDivision);
    if (baseLine == 0) return refuse("glava ne navaja \u010dasovne baze (\"# time base:\").");
    if (!base) {
      lineNumber = baseLine;
      return refuse("\u010dasovna baza " + Quoted(baseText) + " ni ena od " + MsPerDivisionList(" in ") + " ms/div.");
    }
    length = static_cast<std::size_t>(TimeBaseOf(*base).recordLength);
    if (countSaid && *countSaid != static_cast<long long>(length)) {
      lineNumber = countLine;
      return refuse("\u0161tevilo vzorcev " + Number(*countSaid) + " ni dol\u017eina meritve pri " +
                    Number(record.msPerDivision) + " ms/div (" + Number(static_cast<long long>(length)) + ").");
    }
    record.samples.reserve(length);
  }
  while (nextLine()) {
    if (whole && record.samples.size() == length) {
      if (line.empty()) continue;  // blank lines after the last sample: an editor's, a stream's separator
      return refuse("ve\u010d vzorcev, kot jih ima meritev pri " + Number(record.msPerDivision) + " ms/div (" +
                    Number(static_cast<long long>(length)) + ").");
    }
    // The row's fields: as many as the header's.
    const auto fieldCount = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (fieldCount != columns) {
      return refuse("polj je " + Number(static_cast<long long>(fieldCount)) + ", glava jih ima " +
                    Number(static_cast<long long>(columns)) + ".");
    }
    std::string_view fields[3];
    std::string_view rest = line;
    for (std::size_t i = 0; i < columns; ++i) {
      const auto comma = rest.find(',');
      fields[i] = rest.substr(0, comma);
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    if (!Parse<double>(fields[0])) return refuse("\u010das " + Quoted(fields[0]) + " ni \u0161tevilo.");
    const std::optional<int> value = Parse<int>(fields[1]);
    if (!value) return refuse("vrednost " + Quoted(fields[1]) + " ni celo \u0161tevilo.");
    if (*value < 0 || *value > 255) return refuse("vrednost " + Number(*value) + " ni med 0 in 255.");
    if (columns == 3) {
      const std::optional<double> started = Parse<double>(fields[2]);
      if (!started) return refuse("za\u010detek " + Quoted(fields[2]) + " ni \u0161tevilo.");
      record.startsMs.push_back(*started);
    }
    record.samples.push_back(static_cast<std::int16_t>(*value));
  }
  if (whole && record.samples.size() != length) {
    ++lineNumber;
    return refuse("datoteka se kon\u010da po " + Number(static_cast<long long>(record.samples.size())) +
                  " vzorcih; meritev pri " + Number(record.msPerDivision) + " ms/div jih ima " +
                  Number(static_cast<long long>(length)) + ".");
  }
  return record;
}

}  // namespace

Record BuildRecord(std::span<const std::int16_t> store, std::span<const double> startsMs, const CaptureFacts& facts) {
  Record record;
  const std::size_t held = store.empty() ? 0 : store.size() - 1;
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(facts.outcome.taken, 0)), held);
  if (count > 0) {
    const std::span<const std::int16_t> samples = store.subspan(1, count);
    record.samples.assign(samples.begin(), samples.end());
    if (startsMs.size() > count) {
      const std::span<const double> starts = startsMs.subspan(1, count);
      record.startsMs.assign(starts.begin(), starts.end());
    }
  }
  record.msPerDivision = facts.msPerDivision;
  record.port = facts.port;
  record.takenAt = facts.takenAt;
  record.lateSamples = facts.outcome.lateSamples;
  record.worstLateMs = facts.outcome.worstLateMs;
  if (facts.trigger.On()) record.trigger = Trigger{facts.trigger.edge, facts.trigger.level, 0.0};
  return record;
}

std::optional<Record> ReadCsv(std::istream& in) {
  std::variant<Record, CsvRefusal> read = Read(in, false);
  if (Record* record = std::get_if<Record>(&read)) return std::move(*record);
  return std::nullopt;
}

std::variant<Record, CsvRefusal> ReadCsvChecked(std::istream& in) { return Read(in, true); }

}  // namespace valomer::scope
