#include "record.h"

#include <cstdio>
#include <ctime>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "capture_schedule.h"

namespace valomer::scope {

namespace {

constexpr std::string_view kHeader = "time_ms,value";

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

}  // namespace

void WriteCsv(std::ostream& out, const Record& record, const std::string& program) {
  out << "# " << program << " record\n"
      << "# taken: " << IsoUtc(record.takenAt) << "\n"
      << "# port: " << (record.port.empty() ? "none" : record.port) << "\n"
      << "# time base: " << record.msPerDivision << " ms/div\n"
      << "# sample spacing: " << kSampleSpacingMs << " ms\n"
      << "# samples: " << record.samples.size() << "\n"
      << "# late samples: " << record.lateSamples << "\n";
  char worst[32];
  std::snprintf(worst, sizeof worst, "%.3f", record.worstLateMs);
  out << "# worst lateness: " << worst << " ms\n";
  if (record.trigger.On()) out << "# trigger: " << TriggerText(record.trigger) << "\n";
  out << kHeader << "\n";
  char time[32];
  for (std::size_t n = 0; n < record.samples.size(); ++n) {
    // n x 0.2 to one decimal place is exact in text even where the double is not.
    std::snprintf(time, sizeof time, "%.1f", static_cast<double>(n) * kSampleSpacingMs);
    out << time << ',' << record.samples[n] << '\n';
  }
}

void WriteRaw(std::ostream& out, const Record& record) {
  for (const std::int16_t value : record.samples) out.put(static_cast<char>(static_cast<unsigned char>(value)));
}

std::optional<Record> ReadCsv(std::istream& in) {
  Record record;
  std::string line;
  bool header = false;
  while (!header && std::getline(in, line)) {
    if (line == kHeader) {
      header = true;
    } else if (auto taken = Field(line, "taken")) {
      if (auto when = ParseIsoUtc(*taken)) record.takenAt = *when;
    } else if (auto port = Field(line, "port")) {
      record.port = *port == "none" ? "" : *port;
    } else if (auto base = Field(line, "time base")) {
      record.msPerDivision = std::atoi(base->c_str());
    } else if (auto late = Field(line, "late samples")) {
      record.lateSamples = std::atoi(late->c_str());
    } else if (auto worst = Field(line, "worst lateness")) {
      record.worstLateMs = std::atof(worst->c_str());
    } else if (auto trigger = Field(line, "trigger")) {
      if (auto parsed = ParseTrigger(*trigger)) record.trigger = *parsed;
    } else if (line.rfind("#", 0) != 0) {
      return std::nullopt;
    }
  }
  if (!header) return std::nullopt;
  while (std::getline(in, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::istringstream value(line.substr(comma + 1));
    int sample = -1;
    if (!(value >> sample) || sample < 0 || sample > 255) return std::nullopt;
    record.samples.push_back(static_cast<std::int16_t>(sample));
  }
  return record;
}

}  // namespace valomer::scope
