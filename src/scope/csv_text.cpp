/*
 * Writes and reads the text of log and record files without any locale. AppendInteger and AppendMs
 * add numbers through to_chars, IsoUtc writes a UTC time to the second, and ReadIsoUtc reads that
 * exact form back, checking the calendar and the clock's range. ShownText turns raw bytes into a
 * printable excerpt, keeping whole UTF-8 characters and escaping everything else.
 */
#include "csv_text.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <system_error>

namespace valomer::scope {

void AppendInteger(std::string& text, long long value) {
  // Twenty-four bytes hold any long long (at most 19 digits and a sign), so to_chars cannot run
  // out of room and its error code is not checked.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

void AppendMs(std::string& text, double value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
  // Fixed notation of a huge double needs more than 64 bytes; to_chars then fails and "0.000"
  // stands in its place.
  if (result.ec != std::errc()) {
    text += "0.000";
    return;
  }
  text.append(digits, result.ptr);
}

std::string IsoUtc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime returns a pointer to shared static storage, so it is copied at once; on a null result
  // utc stays all zeros.
  if (const std::tm* converted = std::gmtime(&seconds)) utc = *converted;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (the civil-from-days inverse): portable,
// where timegm is not.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Trace for 1970-01-01: the year becomes 1969 (January counts with the year before), era 4,
  // yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 x 146097 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3u : 9u)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t most) {
  std::string shown;
  std::size_t at = 0;
  const auto escape = [&shown](unsigned char byte) {
    switch (byte) {
      case '\0': shown += "\\0"; return;
      case '\t': shown += "\\t"; return;
      case '\r': shown += "\\r"; return;
      case '\n': shown += "\\n"; return;
      default: break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
  };
  // Edge case: with most = 1, a two-byte "é" (0xc3 0xa9) is whole but would pass the limit, so the
  // loop stops at 93 and the result is empty.
  while (at < text.size() && at < most) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
      ++at;
      continue;
    }
    // A character's length from its first byte: 1 for ASCII, 2 to 4 for a lead byte, none for
    // a continuation byte or one UTF-8 never uses.
    std::size_t length = 0;
    if (byte < 0x80) {
      length = 1;
    } else if (byte >= 0xc2 && byte <= 0xdf) {
      length = 2;
    } else if (byte >= 0xe0 && byte <= 0xef) {
      length = 3;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
      length = 4;
    }
    // A lead byte whose character runs past the end of text, or whose next bytes are not all
    // 10xxxxxx, is escaped alone, and the scan goes on at the next byte.
    bool whole = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) whole = (static_cast<unsigned char>(text[at + i]) & 0xc0) == 0x80;
    if (!whole) {
      escape(byte);
      ++at;
      continue;
    }
    if (at + length > most) break;
    shown.append(text.substr(at, length));
    at += length;
  }
  return shown;
}

std::variant<std::chrono::system_clock::time_point, IsoUtcFault> ReadIsoUtc(std::string_view text) {
  constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
  if (text.size() != kForm.size()) return IsoUtcFault::Form;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // In kForm a '0' marks a position that must be a digit; every other character must match
    // exactly.
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return IsoUtcFault::Form;
  }
  const auto number = [&text](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int year = number(0) * 100 + number(2), month = number(5), day = number(8);
  const int hour = number(11), minute = number(14), second = number(17);
  // Gregorian rule: 2000 is leap, 2100 is not, so "2100-02-29T00:00:00Z" is refused as Form.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59) {
    return IsoUtcFault::Form;
  }
  const std::int64_t seconds =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
      minute * 60 + second;
  using TimePoint = std::chrono::system_clock::time_point;
  const auto latest = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max().time_since_epoch());
  const auto earliest = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::min().time_since_epoch());
  // The count in seconds is checked against the time point's own limits, so a year it cannot hold
  // gives Range instead of overflowing the duration.
  if (seconds > latest.count() || seconds < earliest.count()) return IsoUtcFault::Range;
  return TimePoint(std::chrono::seconds(seconds));
}

}  // namespace valomer::scope
