#pragma once
// The recorder's real destination: standard output, or a file that appears only when it is
// complete. A file is written to a new temporary file beside it (same folder, so the rename
// cannot cross file systems), made durable, and renamed over the target; on any failure the
// temporary file is removed, so neither a half-written record nor a stray file is left, and a
// file that was there before stays as it was.

#include "recorder_output.h"

namespace valomer::app {

class SystemDestination : public RecordDestination {
 public:
  std::optional<WriteFailure> ToStandardOutput(std::string_view bytes) override;
  std::optional<WriteFailure> ToFile(const std::string& path, std::string_view bytes) override;
};

}  // namespace valomer::app
