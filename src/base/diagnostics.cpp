#include "diagnostics.h"

#include <utility>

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
  // One fwrite: a line from another thread or program sharing the stream does not cut into it.
  std::fwrite(line.data(), 1, line.size(), sink.stream);
  std::fflush(sink.stream);
}

}  // namespace valomer::base
