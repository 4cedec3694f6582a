#include "system_destination.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "recorder_platform.h"

namespace valomer::app {

namespace {

WriteFailure FailureFromErrno(std::string where, int error) {
  return WriteFailure{std::move(where), std::strerror(error), error == EPIPE};
}

// Beside the target and hidden-ish, with a random part so that two recorders writing the same
// target do not meet; CreateNewFile refuses a name that exists all the same.
std::string TemporaryNameFor(const std::string& path) {
  std::random_device entropy;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(entropy()));
  return path + ".part-" + suffix;
}

// Writes and closes `file`; the errno of the first step that failed, 0 when all went well.
int WriteAndClose(std::FILE* file, std::string_view bytes) {
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || !CommitToDisk(file)) {
    error = errno != 0 ? errno : EIO;
  }
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

}  // namespace

std::optional<WriteFailure> SystemDestination::ToStandardOutput(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return FailureFromErrno("standard output", errno != 0 ? errno : EIO);
  }
  return std::nullopt;
}

std::optional<WriteFailure> SystemDestination::ToFile(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryNameFor(path);
  std::FILE* file = CreateNewFile(temporary);
  if (file == nullptr) return FailureFromErrno(path, errno);
  errno = 0;
  if (const int error = WriteAndClose(file, bytes)) {
    std::remove(temporary.c_str());
    return FailureFromErrno(path, error);
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, path, renamed);
  if (renamed) {
    std::remove(temporary.c_str());
    return WriteFailure{path, renamed.message(), false};
  }
  return std::nullopt;
}

}  // namespace valomer::app
