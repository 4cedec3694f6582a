#pragma once
// Text where it crosses into the operating system. Inside both programs every string is UTF-8:
// an argument, an environment variable, a path, a line for the user. Linux takes the bytes as
// they are; Windows takes UTF-16 at its wide calls, since its narrow ("ANSI") calls and the
// C library's narrow functions read and give text in a code page that holds neither "ž" in
// every setting nor "Иван" in a Slovene one. One file per platform: system_text_linux.cpp,
// system_text_windows.cpp.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valomer::base {

// The program's arguments after its own name, in UTF-8 (on Windows from the wide command line,
// whatever the code page; `argv` is the narrow one, used as it is elsewhere).
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

// An environment variable's value in UTF-8; nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Writes `text` (UTF-8) to `stream` and flushes it: a console is given the characters, whatever
// its code page (Windows: WriteConsoleW); anything else (a file, a pipe, a terminal on Linux)
// gets the UTF-8 bytes in one write, so that another writer's line does not cut into it. False
// when the write failed.
bool WriteText(std::FILE* stream, std::string_view text);

// Whether `stream` is a console that is written in characters rather than bytes (never on
// Linux, where a terminal reads UTF-8).
bool IsCharacterConsole(std::FILE* stream);

// A path from UTF-8 and back. (std::filesystem::path built from a std::string takes it in the
// narrow code page on Windows; from std::u8string it is UTF-8 everywhere, and on Linux the
// bytes are kept as they are, valid UTF-8 or not.)
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  std::u8string utf8(text.size(), u8'\0');
  std::transform(text.begin(), text.end(), utf8.begin(), [](char c) { return static_cast<char8_t>(c); });
  return std::filesystem::path(utf8);
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  std::string text(utf8.size(), '\0');
  std::transform(utf8.begin(), utf8.end(), text.begin(), [](char8_t c) { return static_cast<char>(c); });
  return text;
}

}  // namespace valomer::base
