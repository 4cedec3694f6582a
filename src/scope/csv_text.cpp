#include "csv_text.h"

#include <charconv>
#include <ctime>
#include <system_error>

namespace valomer::scope {

void AppendInteger(std::string& text, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

void AppendMs(std::string& text, double value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
  if (result.ec != std::errc()) {
    text += "0.000";
    return;
  }
  text.append(digits, result.ptr);
}

std::string IsoUtc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  if (const std::tm* converted = std::gmtime(&seconds)) utc = *converted;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace valomer::scope
