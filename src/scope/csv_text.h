#pragma once
// The numbers and times of the files a program writes (records and logs), always the same bytes:
// std::to_chars never looks at a locale, and the window's toolkit sets the process's locale from
// the desktop's, where printf would write a decimal comma that splits a CSV field in two.

#include <chrono>
#include <string>

namespace valomer::scope {

// `value` in decimal.
void AppendInteger(std::string& text, long long value);
// `value` ms with three decimals: to the microsecond; "0.000" beyond 10^60 ms, no time a file has.
void AppendMs(std::string& text, double value);
// UTC, to the second: "2026-12-13T14:05:12Z".
std::string IsoUtc(std::chrono::system_clock::time_point when);

}  // namespace valomer::scope
