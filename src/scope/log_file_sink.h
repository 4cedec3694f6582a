#pragma once
// A log's own file, written in place line by line: not through a temporary file renamed at the
// end, since a log killed after hours must keep every sample flushed up to then. What RunLog
// appends is held until its flush (at most a second's lines), then written and made durable
// (fsync), so that a power cut loses at most the last second. A write that a full disk or a
// file-size limit takes only part of is cut back to the whole lines before it, so that the file
// reads to its end; a file whose folder was removed meanwhile counts as failed, since nobody
// would find what goes on being written. The first failure is kept, for each program to word.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "data_log.h"

namespace valomer::scope {

struct LogWriteFault {
  int error = 0;         // errno of the failed write or flush; 0 when the file lost its name
  bool removed = false;  // the file (or its folder) was removed
};

class LogFileSink : public LogSink {
 public:
  // Takes `file` (opened for writing, unbuffered, empty) and closes it; `path` (UTF-8) names
  // it for cutting a partial line back.
  LogFileSink(std::FILE* file, std::string path);
  ~LogFileSink() override;
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  bool Append(std::string_view bytes) override;
  bool Flush() override;

  const std::optional<LogWriteFault>& Fault() const { return fault_; }
  // Bytes in the file, whole lines.
  std::uintmax_t Written() const { return written_; }

 private:
  std::FILE* file_;
  std::string path_;
  std::string pending_;        // appended since the last flush
  std::uintmax_t written_ = 0;
  std::optional<LogWriteFault> fault_;
};

}  // namespace valomer::scope
