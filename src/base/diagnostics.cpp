#include "diagnostics.h"

#include <utility>

#include "system_text.h"

namespace valomer::base {

namespace {

// Set by main before any other thread exists; read by whichever thread reports.
DiagnosticsSink& Sink() {
  static DiagnosticsSink sink;
  return sink;
}

}  // namespace

DiagnosticsSink SetDiagnosticsSink(DiagnosticsSink sink) { return std::exchange(Sink(), std::move(sink)); }

void Diagnose(std::string_view description) {
  const DiagnosticsSink& sink = Sink();
  std::string line;
  line.reserve(sink.program.size() + description.size() + 3);
  line.append(sink.program).append(": ").append(description).append("\n");
  // One write: a line from another thread or program sharing the stream does not cut into it;
  // a console gets its characters, whatever its code page.
  WriteText(sink.stream, line);
}

}  // namespace valomer::base
