#pragma once
// Where the lines for the user go: the layers below the programs only describe what happened,
// and the program that runs them says whose line it is. Each program's main sets its name (and
// the stream) once, before it opens a port or asks for realtime; until then, and in the test
// programs, lines go to stderr as the window's, "valomer: <description>".

#include <cstdio>
#include <string>
#include <string_view>

namespace valomer::base {

struct DiagnosticsSink {
  std::string program = "valomer";  // before each line, with ": "
  std::FILE* stream = stderr;
};

// Sets where Diagnose writes; returns the sink it replaces (for a test to put back).
DiagnosticsSink SetDiagnosticsSink(DiagnosticsSink sink);

// Writes "<program>: <description>" and one newline, in one write. `description` is one line
// of plain text: the caller makes anything it quotes printable first.
void Diagnose(std::string_view description);

}  // namespace valomer::base
