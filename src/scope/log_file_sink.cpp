/*
 * Holds appended bytes in memory until a flush writes them and commits them to disk. A short write
 * or failed commit cuts the file back to its last whole line and keeps that first fault; from then
 * on every call returns false. A flush that lands but finds the file no longer named faults too.
 */
#include "log_file_sink.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "durable_file.h"
#include "system_text.h"

namespace valomer::scope {

LogFileSink::LogFileSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

LogFileSink::~LogFileSink() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LogFileSink::Append(std::string_view bytes) {
  if (fault_) return false;
  pending_ += bytes;
  return true;
}

bool LogFileSink::Flush() {
  if (fault_) return false;
  errno = 0;
  const std::size_t taken = std::fwrite(pending_.data(), 1, pending_.size(), file_);
  if (taken != pending_.size() || !base::CommitToDisk(file_)) {
    const int error = errno != 0 ? errno : EIO;
    // Only the bytes actually written count: pending "a\nbc\n" with 3 taken finds '\n' at 1, so
    // whole is 2 and the file ends after "a\n".
    const std::size_t lastEnd = taken == 0 ? std::string::npos : pending_.rfind('\n', taken - 1);
    const std::size_t whole = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    std::error_code ignored;
    std::filesystem::resize_file(base::PathFromUtf8(path_), written_ + whole, ignored);
    written_ += whole;
    fault_ = LogWriteFault{error, false};
    return false;
  }
  written_ += pending_.size();
  pending_.clear();
  if (!base::StillNamed(file_)) {
    fault_ = LogWriteFault{0, true};
    return false;
  }
  return true;
}

}  // namespace valomer::scope
