// The one line that a failed open writes: whatever bytes a port value or a device path holds,
// it stays one line of printable text, and the escapes tell the bytes apart.

#include "failure_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.h"

namespace {

using valomer::link::Printable;

TEST(Printable, EscapesWhatATerminalWouldNotShowAsItself) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // The NUL case gives its length, 5, because a literal alone would end at the zero byte; adjacent
  // literals are split so that a following hex letter such as 'b' is not read into the \x escape.
  const std::vector<Case> cases = {
      {"plain path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"empty", "", ""},
      {"Slovene letters stay", "/dev/ttyČŠŽ-vhod", "/dev/ttyČŠŽ-vhod"},
      {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"NUL, DEL and the last C0 byte", std::string("a\0b\x7f\x1f", 5), "a\\x00b\\x7f\\x1f"},
      {"the backslash itself, so that escapes cannot be faked", "C:\\n", "C:\\\\n"},
      {"C1 controls (NEL, CSI)", "a\xc2\x85" "b\xc2\x9b" "31m", "a\\u0085b\\u009b31m"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
      {"text turned around on screen", "\xe2\x80\xae" "lmx.exe", "\\u202elmx.exe"},
      {"bytes that are no UTF-8", "\xff\xfe" "a\x80", "\\xff\\xfea\\x80"},
      {"overlong form of '/'", "\xc0\xaf", "\\xc0\\xaf"},
      {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"cut-off sequence at the end", "ab\xc4", "ab\\xc4"},
      {"a four-byte character stays", "\xf0\x9f\x94\x8c", "\xf0\x9f\x94\x8c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Printable(c.text), c.shown);
  }
}

TEST(ReportOpenFailure, WritesExactlyOneLine) {
  ::testing::internal::CaptureStderr();
  // Path and reason are both escaped, so their newlines and the trailing \r stay inside one line
  // and only the final newline is real.
  valomer::link::ReportOpenFailure("/tmp/a\nb", "no\nreason\r", valomer::link::OpenFailure::Unknown);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "valomer: /tmp/a\\nb: no\\nreason\\r\n");
}

TEST(ReportOpenFailure, ARepeatIsLeftOutOnlyWhereAskedAndOnlyWordForWord) {
  using valomer::link::ReportOpenFailure;
  ::testing::internal::CaptureStderr();
  ReportOpenFailure("COM1", "missing", valomer::link::OpenFailure::Unknown);
  ReportOpenFailure("COM1", "missing", valomer::link::OpenFailure::Unknown);  // not asked: said again
  {
    // While this object lives, a report word for word the same as the one just before it is
    // dropped; 224 matches 221's report, made before the scope opened, and is left out, while 226
    // follows "held" and is written.
    const valomer::link::RepeatedReportsLeftOut quiet;
    ReportOpenFailure("COM1", "missing", valomer::link::OpenFailure::Unknown);  // the repeat
    ReportOpenFailure("COM1", "held", valomer::link::OpenFailure::Unknown);     // another reason
    ReportOpenFailure("COM1", "missing", valomer::link::OpenFailure::Unknown);  // not the last one
  }
  // Once the scope ends nothing is dropped, so this identical report appears again.
  ReportOpenFailure("COM1", "missing", valomer::link::OpenFailure::Unknown);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "valomer: COM1: missing\nvalomer: COM1: missing\nvalomer: COM1: held\n"
            "valomer: COM1: missing\nvalomer: COM1: missing\n");
}

// The program's main names itself once; every report carries that name. The sink it replaced
// comes back, and with it the default name.
TEST(ReportOpenFailure, CarriesTheNameTheProgramSet) {
  ::testing::internal::CaptureStderr();
  // The new sink writes to stderr under its own name, so the capture sees it; the sink it replaced
  // is kept to be put back.
  valomer::base::DiagnosticsSink before =
      valomer::base::SetDiagnosticsSink({"valomer-record", stderr});
  {
    const valomer::link::RepeatedReportsLeftOut quiet;
    valomer::link::ReportOpenFailure("COM2", "no port (VALOMER_COM2 is empty)", valomer::link::OpenFailure::Unknown);
    // Dropped as a repeat of 242; 244 differs and is written with its newline escaped.
    valomer::link::ReportOpenFailure("COM2", "no port (VALOMER_COM2 is empty)", valomer::link::OpenFailure::Unknown);
    valomer::link::ReportOpenFailure("/tmp/a\nb", "missing", valomer::link::OpenFailure::Unknown);
  }
  before = valomer::base::SetDiagnosticsSink(std::move(before));
  valomer::link::ReportOpenFailure("COM1", "missing", valomer::link::OpenFailure::Unknown);
  EXPECT_EQ(before.program, "valomer-record");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "valomer-record: COM2: no port (VALOMER_COM2 is empty)\n"
            "valomer-record: /tmp/a\\nb: missing\n"
            "valomer: COM1: missing\n");
}

}  // namespace
