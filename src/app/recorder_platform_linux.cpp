// Linux: SIGPIPE, and files created with O_EXCL so that the temporary file beside the
// target can never be one that already existed (or a link placed there by someone else).

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "recorder_platform.h"

namespace valomer::app {

namespace {

std::FILE* FileOf(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

void PrepareOutput() { std::signal(SIGPIPE, SIG_IGN); }

std::FILE* CreateNewFile(const std::string& path) {
  return FileOf(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

std::FILE* OpenExisting(const std::string& path, bool append) {
  // O_NOCTTY: a terminal named as the output does not become the recorder's controlling one.
  return FileOf(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0)));
}

bool IsOpenFileLink(const std::string& path) {
  struct statfs folder {};
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return ::statfs(parent.empty() ? "." : parent.c_str(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC;
}

std::FILE* OpenThroughOpenFileLink(const std::string& path) {
  const std::filesystem::path link(path);
  std::error_code error;
  const auto folder = std::filesystem::canonical(link.parent_path(), error);
  const std::string name = link.filename().string();
  const bool mine = !error && folder == std::filesystem::path("/proc") / std::to_string(::getpid()) / "fd";
  if (mine && !name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos) {
    return FileOf(::fcntl(std::stoi(name), F_DUPFD_CLOEXEC, 3));
  }
  return OpenExisting(path, false);
}

}  // namespace valomer::app
