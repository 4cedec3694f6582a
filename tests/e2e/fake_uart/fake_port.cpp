#include "fake_port.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signal_spec.h"

namespace fake_uart {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

valomer::link::SignalSpecParse SignalFromEnvironment() {
  const std::string text = Variable("VALOMER_FAKE_UART_SIGNAL");
  return valomer::link::ParseSignalSpec(text.empty() ? "sim" : text);
}

// A serial port as the kernel sets one up on first open: 9600 baud, 8 bits, no flow control
// and no CLOCAL, hang-up on close.
termios FreshPortSettings() {
  termios settings{};
  settings.c_cflag = CS8 | CREAD | HUPCL;
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  return settings;
}

// The kernel's own termios, which TCGETS / TCSETS* carry (the C library's struct is larger).
struct KernelTermios {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
};

// "MAJOR:MINOR" in decimal, as a device number; false for anything else.
bool ParseDeviceNumber(const std::string& text, dev_t& number) {
  unsigned major = 0;
  unsigned minor = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u:%u%c", &major, &minor, &end) != 2) return false;
  number = makedev(major, minor);
  return true;
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

FakePort& FakePort::Instance() {
  // Never destroyed: descriptors may still be closed while the process winds down.
  static FakePort* const port = new FakePort();
  return *port;
}

FakePort::FakePort()
    : path_(Variable("VALOMER_FAKE_UART_PATH")),
      settings_(FreshPortSettings()),
      module_(SignalFromEnvironment().spec),
      log_(Variable("VALOMER_FAKE_UART_LOG")) {
  const auto signal = SignalFromEnvironment();
  if (!signal.Ok()) {
    std::fprintf(stderr, "fake-uart: VALOMER_FAKE_UART_SIGNAL: %s\n", signal.error.c_str());
    usable_ = false;
  }
  const std::string deviceNumber = Variable("VALOMER_FAKE_UART_RDEV");
  if (!deviceNumber.empty()) {
    byDeviceNumber_ = true;
    if (!ParseDeviceNumber(deviceNumber, deviceNumber_)) {
      std::fprintf(stderr, "fake-uart: VALOMER_FAKE_UART_RDEV: not MAJOR:MINOR: %s\n",
                   deviceNumber.c_str());
      usable_ = false;
    }
  }
  latencyUs_ = signal.spec.latencyUs;
}

bool FakePort::IsDevice(int fd) const {
  if (fd < 0 || (path_.empty() && !byDeviceNumber_)) return false;
  const int savedErrno = errno;
  struct stat opened {};
  bool same = ::fstat(fd, &opened) == 0;
  if (byDeviceNumber_) {
    same = same && S_ISCHR(opened.st_mode) && opened.st_rdev == deviceNumber_;
  } else {
    struct stat device {};
    same = same && ::stat(path_.c_str(), &device) == 0 && device.st_dev == opened.st_dev &&
           device.st_ino == opened.st_ino;
  }
  errno = savedErrno;
  return same;
}

void FakePort::Own(int fd, bool owned) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < kMaxFd) {
    owned_[static_cast<std::size_t>(fd)].store(owned, std::memory_order_release);
  }
}

void FakePort::Opened(int fd) {
  std::lock_guard lock(mutex_);
  Own(fd, true);
  log_.Add(EventKind::Open, static_cast<std::uint32_t>(fd));
  if (openDescriptors_++ == 0) {
    // The driver raises DTR and RTS on the first open of a port with a baud rate set.
    dtr_ = rts_ = true;
    module_.SetDtr(true);
    module_.SetRts(true);
  }
}

void FakePort::Duplicated(int from, int to) {
  if (!Owns(from) || from == to) return;
  std::lock_guard lock(mutex_);
  Own(to, true);
  ++openDescriptors_;
}

void FakePort::Closed(int fd) {
  std::lock_guard lock(mutex_);
  Own(fd, false);
  log_.Add(EventKind::Close, static_cast<std::uint32_t>(fd));
  if (--openDescriptors_ > 0) return;
  openDescriptors_ = 0;
  // Last close: the driver drops the modem lines and ends a break.
  dtr_ = rts_ = break_ = false;
  module_.SetBreak(false);
  module_.SetRts(false);
  module_.SetDtr(false);
  log_.Flush();
}

void FakePort::FlushLog() {
  std::lock_guard lock(mutex_);
  log_.Flush();
}

void FakePort::SpendLineTime() const {
  if (latencyUs_ <= 0.0) return;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration<double, std::micro>(latencyUs_);
  while (std::chrono::steady_clock::now() < until) {
  }
}

void FakePort::SetDtr(bool on) {
  dtr_ = on;
  module_.SetDtr(on);
  log_.Add(EventKind::Dtr, on ? 1U : 0U);
}

void FakePort::SetRts(bool on) {
  rts_ = on;
  module_.SetRts(on);
  log_.Add(EventKind::Rts, on ? 1U : 0U);
}

void FakePort::SetBreak(bool on) {
  break_ = on;
  module_.SetBreak(on);
  log_.Add(EventKind::Brk, on ? 1U : 0U);
  // Either edge is a moment without a conversion under way (a capture supplies the module before
  // its clock starts), so the write delays no line call that is timed; and a test can watch a
  // capture begin as well as end.
  log_.Flush();
}

int FakePort::ModemBits() {
  const bool dsr = module_.Dsr();
  log_.Add(EventKind::Dsr, dsr ? 1U : 0U);
  int bits = 0;
  if (dtr_) bits |= TIOCM_DTR;
  if (rts_) bits |= TIOCM_RTS;
  if (dsr) bits |= TIOCM_DSR;
  if (module_.Cts()) bits |= TIOCM_CTS;
  if (module_.Ri()) bits |= TIOCM_RNG;
  if (module_.Dcd()) bits |= TIOCM_CAR;
  return bits;
}

int FakePort::Ioctl(int fd, unsigned long request, void* argument) {
  auto* bits = static_cast<int*>(argument);
  std::lock_guard lock(mutex_);
  switch (request) {
    case TIOCMGET:
      SpendLineTime();
      *bits = ModemBits();
      return 0;
    case TIOCMSET:
      // One call that writes both outputs (Wine changes a line this way, after a TIOCMGET):
      // logged as the one call it is, with the bits written.
      SpendLineTime();
      dtr_ = (*bits & TIOCM_DTR) != 0;
      rts_ = (*bits & TIOCM_RTS) != 0;
      module_.SetDtr(dtr_);
      module_.SetRts(rts_);
      log_.Add(EventKind::Mset, static_cast<std::uint32_t>(*bits & (TIOCM_DTR | TIOCM_RTS)));
      return 0;
    case TIOCMBIS:
    case TIOCMBIC: {
      SpendLineTime();
      const bool on = request == TIOCMBIS;
      if ((*bits & TIOCM_DTR) != 0) SetDtr(on);
      if ((*bits & TIOCM_RTS) != 0) SetRts(on);
      return 0;
    }
    case TIOCSBRK:
    case TIOCCBRK:
      SpendLineTime();
      SetBreak(request == TIOCSBRK);
      return 0;
    case TIOCEXCL:
      log_.Add(EventKind::Excl, static_cast<std::uint32_t>(fd));
      return 0;
    case TIOCNXCL:
      log_.Add(EventKind::Nxcl, static_cast<std::uint32_t>(fd));
      return 0;
    case TCSBRK:
    case TCSBRKP:
    case TCFLSH:
    case TCXONC:
      return 0;
    case FIONREAD:
    case TIOCOUTQ:
      *bits = 0;
      return 0;
    case TCGETS: {
      auto* kernel = static_cast<KernelTermios*>(argument);
      *kernel = KernelTermios{settings_.c_iflag, settings_.c_oflag, settings_.c_cflag,
                              settings_.c_lflag, settings_.c_line, {}};
      std::memcpy(kernel->c_cc, settings_.c_cc, sizeof kernel->c_cc);
      return 0;
    }
    case TCSETS:
    case TCSETSW:
    case TCSETSF: {
      const auto* kernel = static_cast<const KernelTermios*>(argument);
      settings_.c_iflag = kernel->c_iflag;
      settings_.c_oflag = kernel->c_oflag;
      settings_.c_cflag = kernel->c_cflag;
      settings_.c_lflag = kernel->c_lflag;
      std::memcpy(settings_.c_cc, kernel->c_cc, sizeof kernel->c_cc);
      log_.Add(EventKind::Termios, settings_.c_cflag);
      return 0;
    }
    default:
      return Fail(ENOTTY);
  }
}

int FakePort::GetAttributes(termios* settings) {
  if (settings == nullptr) return Fail(EFAULT);
  std::lock_guard lock(mutex_);
  *settings = settings_;
  return 0;
}

int FakePort::SetAttributes(const termios* settings) {
  if (settings == nullptr) return Fail(EFAULT);
  std::lock_guard lock(mutex_);
  settings_ = *settings;
  log_.Add(EventKind::Termios, settings_.c_cflag);
  return 0;
}

}  // namespace fake_uart
