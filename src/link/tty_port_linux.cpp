// How it works
//
// A port is opened the way terminal programs such as picocom open one:
// - O_NOCTTY: the port must never become this process's controlling terminal.
// - O_NONBLOCK: a plain open of a serial device waits for carrier (DCD), which the converter
//   module never raises; non-blocking returns at once. No data is ever read or written, so the
//   descriptor stays non-blocking.
// - O_CLOEXEC: a program started from here must not inherit the port.
// Whatever opens but is no terminal (a regular file, /dev/null, ...) is refused. Its settings
// (tcgetattr) are read now, to be put back when the port is given back.
//
// The port is then taken exclusively, as the converter needs: flock(LOCK_EX | LOCK_NB) is the
// lock other serial programs honour, and TIOCEXCL makes the kernel refuse further opens (root
// is exempt from TIOCEXCL, which is why both are taken). A second open of a held port fails.
//
// A terminal is not yet a serial port: a pseudo-terminal or a virtual console has no modem
// lines, every line call on it fails, and the capture would draw a flat 0 from a module that
// is not there. So between the lock (a port that another program holds is never touched) and
// TIOCEXCL (a port refused here has nothing to give back), the port must answer both kinds of
// line request: TIOCMGET, which reads the inputs, and TIOCMBIS with no bit set, which reaches
// the driver's output routine and changes no line. The kernel answers either with ENOTTY
// (some drivers with EINVAL) when the driver has no modem lines; then the port is refused with
// "has no modem control lines". The break cannot be asked the same way: the kernel accepts
// TIOCSBRK and TIOCCBRK from every terminal, pseudo-terminals included, whether or not its
// driver can send a break.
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
//
// The port is given back as it was found, by Close, by the end of this object, and by an open
// that fails after exclusive mode was taken:
// - tcsetattr with the settings read at open: the kernel keeps a port's settings from one open
//   to the next, and the next program expects its flow control and carrier handling as it left
//   them, not as Valomer wanted them;
// - TIOCNXCL: exclusive mode belongs to the terminal, not to the descriptor, and outlives the
//   close while another process keeps the terminal open; left on, it would refuse that
//   terminal to everyone but root;
// - then close, which also drops the flock. Both calls above need the descriptor, so they
//   come first.

#include "tty_port_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure_report.h"

namespace valomer::link {

namespace {

constexpr int kFirstPortFd = 3;

// Stands for a terminal whose driver has no modem lines; errno values are all positive.
constexpr int kNoModemLines = -1;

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

OpenFailure KindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return OpenFailure::NoSuchPort;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenFailure::AccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return OpenFailure::HeldElsewhere;
    case ENOTTY:
    case kNoModemLines:
      return OpenFailure::NotASerialPort;
    default:
      return OpenFailure::Unknown;
  }
}

void ReportFailure(const std::string& path, int error) {
  if (error == kNoModemLines) {
    ReportOpenFailure(path, "has no modem control lines", KindOf(error));
  } else {
    ReportOpenFailure(path, std::string(std::strerror(error)) + HintFor(error), KindOf(error));
  }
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

// 0 when the driver answers both line requests, kNoModemLines when it has no modem lines, or
// the error of a port that has them but cannot use them now (EIO after a hang-up, say).
int ProbeModemLines(int fd) {
  int lines = 0;
  int none = 0;
  if (::ioctl(fd, TIOCMGET, &lines) == 0 && ::ioctl(fd, TIOCMBIS, &none) == 0) return 0;
  const int error = errno;
  return error == ENOTTY || error == EINVAL ? kNoModemLines : error;
}

// Puts back what TakePort changed; the caller closes the descriptor afterwards.
void GiveBack(int fd, const termios& found) {
  ::tcsetattr(fd, TCSANOW, &found);
  ::ioctl(fd, TIOCNXCL);
}

// Takes the open descriptor for the converter: a terminal with modem lines, held exclusively,
// no flow control. Fills in `found` with its settings as they were. Returns 0, or the error
// that made it unusable, having put back whatever it changed.
int TakePort(int fd, termios& found) {
  if (!::isatty(fd) || ::tcgetattr(fd, &found) != 0) return ENOTTY;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  if (const int error = ProbeModemLines(fd); error != 0) return error;
  if (::ioctl(fd, TIOCEXCL) != 0) return errno;
  termios settings = found;
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  settings.c_cflag |= CLOCAL;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    const int error = errno;
    GiveBack(fd, found);
    return error;
  }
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
  for (const auto& [fd, found] : open_) {
    GiveBack(fd, found);
    ::close(fd);
  }
}

Handle LinuxTtyPorts::Open(const std::string& devicePath) {
  const int opened = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int fd = opened < 0 ? opened : AboveStandardStreams(opened);
  if (fd < 0) {
    ReportFailure(devicePath, errno);
    return kInvalidHandle;
  }
  termios found{};
  if (const int error = TakePort(fd, found); error != 0) {
    ::close(fd);
    ReportFailure(devicePath, error);
    return kInvalidHandle;
  }
  open_.emplace(fd, found);
  return fd;
}

void LinuxTtyPorts::Close(Handle handle) {
  const auto found = open_.find(handle);
  if (found == open_.end()) return;
  GiveBack(handle, found->second);
  open_.erase(found);
  ::close(handle);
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
