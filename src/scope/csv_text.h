#pragma once
// The numbers and times of the files a program writes (records and logs), always the same bytes:
// std::to_chars never looks at a locale, and the window's toolkit sets the process's locale from
// the desktop's, where printf would write a decimal comma that splits a CSV field in two.

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace valomer::scope {

// `value` in decimal.
void AppendInteger(std::string& text, long long value);
// `value` ms with three decimals: to the microsecond; "0.000" beyond 10^60 ms, no time a file has.
void AppendMs(std::string& text, double value);
// UTC, to the second: "2026-12-13T14:05:12Z".
std::string IsoUtc(std::chrono::system_clock::time_point when);

// What a refusal's excerpt of a file shows of `text`: its bytes where they are UTF-8 text, a
// control byte or one that is no part of UTF-8 escaped ("\0", "\r", "\x1b", "\xff"), since a
// box would show either as an empty square or a question mark; at most `most` bytes, never
// ending inside a character.
std::string ShownText(std::string_view text, std::size_t most = std::string_view::npos);

// The whole of `text` as a number, or nothing; from_chars never looks at a locale.
template <typename Number>
std::optional<Number> ParseWhole(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// Why a text is no time IsoUtc writes: not in its form or no real date and time of day (a 13th
// month, 30 February, which a calendar sum would roll into the next month), or outside what the
// clock's time point holds (a year past it would overflow its count).
enum class IsoUtcFault { Form, Range };
// Exactly what IsoUtc writes, read back.
std::variant<std::chrono::system_clock::time_point, IsoUtcFault> ReadIsoUtc(std::string_view text);

}  // namespace valomer::scope
