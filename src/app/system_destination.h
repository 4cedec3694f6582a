#pragma once
// The recorder's real destination. What --output names is looked at before the port is touched,
// following links to what they finally name:
//
// - nothing yet, a regular file, or a link to either: the file is written whole or not at all.
//   The record goes to a new temporary file beside the link's final target (same folder, so the
//   rename cannot cross file systems), is made durable, and is renamed over that target, which
//   keeps its permissions; the link stays a link. On any failure the temporary file is removed,
//   so neither a half-written record nor a stray file is left, and a file that was there before
//   stays as it was. A regular file the user may not write is refused, not replaced. Before the
//   port, a temporary file is made there and removed again, so that a folder that does not
//   exist or may not be written, or a name too long for it, is refused before a record is
//   taken; where "<name>.part-XXXXXXXX" is too long, the temporary name is as long as the
//   target's own.
// - anything else (a device, a FIFO, /dev/stdout, a process substitution's /dev/fd/N): written
//   directly, the records one after another, with no temporary file and no rename.
// - a folder, or a name ending in the folder separator: refused.

#include <cstdio>

#include "recorder_output.h"

namespace valomer::app {

class SystemDestination : public RecordDestination {
 public:
  SystemDestination() = default;
  ~SystemDestination() override;
  SystemDestination(const SystemDestination&) = delete;
  SystemDestination& operator=(const SystemDestination&) = delete;

  OpenedOutput Open(const std::string& path, bool writtenAsIs) override;
  std::optional<WriteFailure> TryFile(const std::string& path) override;
  std::optional<WriteFailure> ToStream(std::string_view bytes) override;
  std::optional<WriteFailure> ToFile(const std::string& path, std::string_view bytes) override;

 private:
  std::FILE* stream_ = stdout;
  std::string streamName_ = "standard output";
};

}  // namespace valomer::app
