// Windows: standard output in binary mode, and files created with _O_EXCL so that the temporary
// file beside the target can never be one that already existed. Paths are UTF-8 inside the
// program and opened by their wide form: _open would take them in the ANSI code page.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "recorder_platform.h"
#include "wide_text.h"

namespace valomer::app {

// A raw record must not have its 0x0A bytes turned into 0x0D 0x0A. A closed pipe already shows
// as a failed write (EPIPE) on Windows.
void PrepareOutput() { _setmode(_fileno(stdout), _O_BINARY); }

namespace {

std::FILE* FileOf(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace

std::FILE* CreateNewFile(const std::string& path) {
  return FileOf(_wopen(base::WideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE));
}

std::FILE* OpenExisting(const std::string& path, bool append) {
  return FileOf(_wopen(base::WideFromUtf8(path).c_str(), _O_WRONLY | _O_BINARY | (append ? _O_APPEND : 0)));
}

// No file system of links to open files here.
bool IsOpenFileLink(const std::string&) { return false; }
std::FILE* OpenThroughOpenFileLink(const std::string& path) { return OpenExisting(path, false); }

}  // namespace valomer::app
