// Windows: _commit, and paths opened by their wide form (_wopen would otherwise not be given
// them: the narrow calls take the ANSI code page). An open file's folder cannot be removed.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "durable_file.h"
#include "system_text.h"
#include "wide_text.h"

namespace valomer::base {

bool CommitToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool StillNamed(std::FILE*) { return true; }

std::FILE* OpenRegularFileEmptied(const std::string& path) {
  // A device name (COM1, NUL) or a folder is refused before it is opened.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = _wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int saved = errno;
    _close(fd);
    errno = saved;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace valomer::base
