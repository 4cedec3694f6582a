// How it works
//
// A port is opened the way terminal programs such as picocom open one:
// - O_NOCTTY: the port must never become this process's controlling terminal.
// - O_NONBLOCK: a plain open of a serial device waits for carrier (DCD), which the converter
//   module never raises; non-blocking returns at once. No data is ever read or written, so the
//   descriptor stays non-blocking.
// - O_CLOEXEC: a program started from here must not inherit the port.
// Whatever opens but is no terminal (a regular file, /dev/null, ...) is refused.
//
// The port is then taken exclusively, as the converter needs: flock(LOCK_EX | LOCK_NB) is the
// lock other serial programs honour, and TIOCEXCL makes the kernel refuse further opens (root
// is exempt from TIOCEXCL, which is why both are taken). A second open of a held port fails.
//
// Hardware flow control is switched off and CLOCAL set, so that the driver leaves RTS and DTR
// to the line calls and ignores carrier. Nothing else about the port is configured.
//
// The returned descriptor is at least 3: a handle of 0 would read as a failed open, and 0-2
// belong to the standard streams anyway.
//
// Fd guard: after Close the kernel soon hands the same number to some unrelated file. A line
// call on a stale handle must not become an ioctl on that file, so only descriptors that this
// object opened and has not closed are acted on; every other handle is no port.
//
// Each line routine is one ioctl: TIOCMBIS / TIOCMBIC for DTR and RTS, TIOCSBRK / TIOCCBRK for
// the break on TXD, TIOCMGET for the four inputs.

#include "linux_tty_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace valomer::link {

namespace {

constexpr int kFirstPortFd = 3;

const char* HintFor(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return " (add the user to the dialout group)";
    case EBUSY:
    case EWOULDBLOCK:
      return " (the port is held by another program)";
    case ENOTTY:
      return " (not a serial port)";
    default:
      return "";
  }
}

void ReportOpenFailure(const std::string& path, int error) {
  std::fprintf(stderr, "valomer: %s: %s%s\n", path.c_str(), std::strerror(error),
               HintFor(error));
}

// Closes `fd` and returns the error to report, keeping errno from the failed step.
int CloseAfterFailure(int fd, int error) {
  ::close(fd);
  return error;
}

// Moves `fd` to kFirstPortFd or above. Returns the new descriptor, or -1 with errno set.
int AboveStandardStreams(int fd) {
  if (fd >= kFirstPortFd) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstPortFd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// Takes the open descriptor for the converter: a terminal, held exclusively, no flow control.
// Returns 0, or the error that made it unusable.
int PreparePort(int fd) {
  termios settings{};
  if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0) return ENOTTY;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  if (::ioctl(fd, TIOCEXCL) != 0) return errno;
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  settings.c_cflag |= CLOCAL;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
  return 0;
}

void RaiseLine(int fd, int modemBit) { ::ioctl(fd, TIOCMBIS, &modemBit); }
void LowerLine(int fd, int modemBit) { ::ioctl(fd, TIOCMBIC, &modemBit); }

std::uint32_t StatusWord(int modemBits) {
  std::uint32_t status = 0;
  if ((modemBits & TIOCM_CTS) != 0) status |= kCtsOn;
  if ((modemBits & TIOCM_DSR) != 0) status |= kDsrOn;
  if ((modemBits & TIOCM_RNG) != 0) status |= kRingOn;
  if ((modemBits & TIOCM_CAR) != 0) status |= kRlsdOn;
  return status;
}

}  // namespace

LinuxTtyPorts::~LinuxTtyPorts() {
  for (const int fd : open_) {
    ::close(fd);
  }
}

Handle LinuxTtyPorts::Open(const std::string& devicePath) {
  const int opened = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int fd = opened < 0 ? opened : AboveStandardStreams(opened);
  if (fd < 0) {
    ReportOpenFailure(devicePath, errno);
    return kInvalidHandle;
  }
  if (const int error = PreparePort(fd); error != 0) {
    ReportOpenFailure(devicePath, CloseAfterFailure(fd, error));
    return kInvalidHandle;
  }
  open_.insert(fd);
  return fd;
}

void LinuxTtyPorts::Close(Handle handle) {
  if (open_.erase(handle) != 0) {
    ::close(handle);
  }
}

void LinuxTtyPorts::EscapeFunction(Handle handle, Escape code) {
  if (!Owns(handle)) return;
  switch (code) {
    case Escape::SetDtr: RaiseLine(handle, TIOCM_DTR); break;
    case Escape::ClrDtr: LowerLine(handle, TIOCM_DTR); break;
    case Escape::SetRts: RaiseLine(handle, TIOCM_RTS); break;
    case Escape::ClrRts: LowerLine(handle, TIOCM_RTS); break;
    case Escape::SetBreak: ::ioctl(handle, TIOCSBRK); break;
    case Escape::ClrBreak: ::ioctl(handle, TIOCCBRK); break;
  }
}

void LinuxTtyPorts::GetModemStatus(Handle handle, std::uint32_t& status) {
  if (!Owns(handle)) return;
  int bits = 0;
  if (::ioctl(handle, TIOCMGET, &bits) == 0) {
    status = StatusWord(bits);
  }
}

}  // namespace valomer::link
