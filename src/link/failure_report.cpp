#include "failure_report.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "diagnostics.h"

namespace valomer::link {

namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;  // bytes taken from the text
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The first byte of a multi-byte UTF-8 sequence: its marking bits, the length of the sequence
// and the smallest character that needs that length (anything smaller is an overlong form).
struct LeadByte {
  unsigned char mask;
  unsigned char marking;
  std::size_t length;
  char32_t smallest;
};

constexpr LeadByte kLeadBytes[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

// The UTF-8 character at the start of `text`, or nothing when its first byte begins no valid
// sequence (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::optional<Decoded> DecodeUtf8(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return Decoded{first, 1};
  for (const LeadByte& lead : kLeadBytes) {
    if ((first & lead.mask) != lead.marking) continue;
    if (text.size() < lead.length) return std::nullopt;
    char32_t codePoint = first & static_cast<unsigned char>(~lead.mask);
    for (std::size_t i = 1; i < lead.length; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!IsContinuation(byte)) return std::nullopt;
      codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lead.smallest || surrogate || codePoint > 0x10FFFF) return std::nullopt;
    return Decoded{codePoint, lead.length};
  }
  return std::nullopt;
}

// Characters above ASCII that a terminal does not show as themselves: the C1 controls, the
// line and paragraph separators, and the bidirectional marks, embeddings and isolates, which
// would show the rest of the line in another order than it is.
bool IsHiddenAboveAscii(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string& out, const char* prefix, std::uint32_t value, int digits) {
  char buffer[16] = {};
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, static_cast<unsigned>(value));
  out += buffer;
}

// On Windows the backslash separates a path's folders, and a name holds no control character:
// there a path keeps its backslashes single and reads as typed (C:\nope\x.csv). Elsewhere a
// backslash in a path is part of a name, doubled as in any text.
constexpr bool kPathsKeepSingleBackslashes = std::filesystem::path::preferred_separator == '\\';

void AppendAscii(std::string& out, char c, bool doubleBackslash) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\':
      out += doubleBackslash ? "\\\\" : "\\";
      return;
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) {
    AppendHex(out, "\\x", byte, 2);
  } else {
    out += c;
  }
}

std::string Escaped(std::string_view text, bool doubleBackslash) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::optional<Decoded> decoded = DecodeUtf8(text);
    if (!decoded) {
      AppendHex(out, "\\x", static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (decoded->length == 1) {
      AppendAscii(out, text[0], doubleBackslash);
    } else if (IsHiddenAboveAscii(decoded->codePoint)) {
      AppendHex(out, "\\u", static_cast<std::uint32_t>(decoded->codePoint), 4);
    } else {
      out.append(text.substr(0, decoded->length));
    }
    text.remove_prefix(decoded->length);
  }
  return out;
}

}  // namespace

std::string Printable(std::string_view text) { return Escaped(text, true); }

std::string PrintablePath(std::string_view path) { return Escaped(path, !kPathsKeepSingleBackslashes); }

namespace {

// The ports are opened on the window's one thread (or the recorder's main thread) only.
std::string& LastReport() {
  static std::string last;
  return last;
}
bool leaveOutRepeats = false;
OpenFailure lastFailure = OpenFailure::Unknown;

}  // namespace

void ReportOpenFailure(std::string_view what, std::string_view why, OpenFailure kind) {
  lastFailure = kind;
  std::string report = PrintablePath(what) + ": " + Printable(why);
  if (leaveOutRepeats && report == LastReport()) return;
  base::Diagnose(report);
  LastReport() = std::move(report);
}

OpenFailure TakeLastOpenFailure() {
  return std::exchange(lastFailure, OpenFailure::Unknown);
}

RepeatedReportsLeftOut::RepeatedReportsLeftOut() : outer_(std::exchange(leaveOutRepeats, true)) {}

RepeatedReportsLeftOut::~RepeatedReportsLeftOut() { leaveOutRepeats = outer_; }

}  // namespace valomer::link
