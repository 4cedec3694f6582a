// Reading a chosen record file on POSIX systems: looked at with stat() before it is opened, so
// that a device is never opened at all (opening a serial port raises its lines), then opened with
// O_NONBLOCK, so that a FIFO put in its place meanwhile does not hold the open for a writer, and
// looked at again on the opened descriptor, which is what is read.

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

#include "record_file.h"

namespace valomer::window {

namespace {

FileRefusal SystemFailure(int error) { return FileRefusal{false, qt_error_string(error)}; }

// What a path names that is no regular file, in the window's words.
FileRefusal NotAFile(mode_t mode) {
  QString what;
  if (S_ISFIFO(mode)) {
    what = QStringLiteral("cev (FIFO)");
  } else if (S_ISCHR(mode)) {
    what = QStringLiteral("znakovna naprava");
  } else if (S_ISBLK(mode)) {
    what = QStringLiteral("bločna naprava");
  } else if (S_ISSOCK(mode)) {
    what = QStringLiteral("vtičnica");
  } else if (S_ISDIR(mode)) {
    what = QStringLiteral("mapa");
  } else {
    what = QStringLiteral("posebna datoteka");
  }
  return FileRefusal{true, what};
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<FileRefusal> ReadRegularFileInPieces(const QString& path,
                                                   const std::function<bool(std::string_view)>& take) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::stat(name.constData(), &status) != 0) return SystemFailure(errno);
  if (!S_ISREG(status.st_mode)) return NotAFile(status.st_mode);
  const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return SystemFailure(errno);
  if (::fstat(file.Get(), &status) != 0) return SystemFailure(errno);
  if (!S_ISREG(status.st_mode)) return NotAFile(status.st_mode);

  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemFailure(errno);  // EAGAIN too: a file that would make the window wait
    if (got == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(got)))) return std::nullopt;
  }
}

}  // namespace valomer::window
