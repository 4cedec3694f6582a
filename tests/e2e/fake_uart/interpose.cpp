// The C library calls that a program makes on a serial port, taken over for descriptors of the
// fake device and passed through untouched for everything else. Loaded with LD_PRELOAD, these
// definitions come before the C library's, so the program runs unmodified.
//
// open and openat carry a mode only with O_CREAT or O_TMPFILE; it is read from the variadic
// arguments then and passed on. flock is not taken over: the lock on the device file is real,
// so a second process holding the port keeps this one out exactly as on real hardware.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "fake_port.h"
#include "real_calls.h"

using fake_uart::FakePort;
using fake_uart::Real;

namespace {

bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Called after every successful open of anything: adopts the descriptor if it is the device
// file.
int Adopt(int fd) {
  if (fd < 0) return fd;
  FakePort& port = FakePort::Instance();
  if (!port.AdoptsAtOpen() || !port.IsDevice(fd)) return fd;
  if (!port.Usable()) {
    Real().close(fd);
    errno = EIO;
    return -1;
  }
  port.Opened(fd);
  return fd;
}

int AdoptCopy(int from, int to) {
  if (to >= 0) FakePort::Instance().Duplicated(from, to);
  return to;
}

bool IsDupCommand(int command) { return command == F_DUPFD || command == F_DUPFD_CLOEXEC; }

bool IsLineRequest(unsigned long request) {
  switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCSBRK:
    case TIOCCBRK:
    case TIOCEXCL:
    case TIOCNXCL:
      return true;
    default:
      return false;
  }
}

// Whether an ioctl goes to the fake port: a descriptor already adopted, or, for a terminal known
// by its device number, the first line request on one of its descriptors (which is adopted
// then). -1 with errno set when the device is that terminal but the fake is unusable.
int IsPortRequest(int fd, unsigned long request) {
  FakePort& port = FakePort::Instance();
  if (port.Owns(fd)) return 1;
  if (!port.AdoptsAtLineRequest() || !IsLineRequest(request) || !port.IsDevice(fd)) return 0;
  if (!port.Usable()) {
    errno = EIO;
    return -1;
  }
  port.Opened(fd);
  return 1;
}

}  // namespace

// The library is built with hidden symbols, so that its copy of the simulated module never
// binds to the program's own; only these C library names are exported.
#define EXPORTED __attribute__((visibility("default")))

extern "C" {

EXPORTED int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  return Adopt(Real().open(path, flags, mode));
}

EXPORTED int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  return Adopt(Real().open64(path, flags, mode));
}

EXPORTED int openat(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  return Adopt(Real().openat(directory, path, flags, mode));
}

EXPORTED int openat64(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  return Adopt(Real().openat64(directory, path, flags, mode));
}

// What open() becomes in a program built with _FORTIFY_SOURCE.
EXPORTED int __open_2(const char* path, int flags) {
  return Adopt(Real().open_2 != nullptr ? Real().open_2(path, flags) : Real().open(path, flags));
}

EXPORTED int __open64_2(const char* path, int flags) {
  return Adopt(Real().open64_2 != nullptr ? Real().open64_2(path, flags)
                                          : Real().open64(path, flags));
}

EXPORTED int close(int fd) {
  if (FakePort::Instance().Owns(fd)) FakePort::Instance().Closed(fd);
  return Real().close(fd);
}

EXPORTED int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int port = IsPortRequest(fd, request);
  if (port < 0) return -1;
  if (port > 0) return FakePort::Instance().Ioctl(fd, request, argument);
  return Real().ioctl(fd, request, argument);
}

EXPORTED int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = Real().fcntl(fd, command, argument);
  return IsDupCommand(command) ? AdoptCopy(fd, result) : result;
}

EXPORTED int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = Real().fcntl64 != nullptr ? Real().fcntl64(fd, command, argument)
                                               : Real().fcntl(fd, command, argument);
  return IsDupCommand(command) ? AdoptCopy(fd, result) : result;
}

EXPORTED int dup(int fd) noexcept { return AdoptCopy(fd, Real().dup(fd)); }

EXPORTED int dup2(int fd, int target) noexcept {
  if (fd != target && FakePort::Instance().Owns(target)) FakePort::Instance().Closed(target);
  return AdoptCopy(fd, Real().dup2(fd, target));
}

EXPORTED int dup3(int fd, int target, int flags) noexcept {
  if (fd != target && FakePort::Instance().Owns(target)) FakePort::Instance().Closed(target);
  return AdoptCopy(fd, Real().dup3(fd, target, flags));
}

EXPORTED int isatty(int fd) noexcept {
  if (FakePort::Instance().Owns(fd)) return 1;
  return Real().isatty(fd);
}

EXPORTED int tcgetattr(int fd, termios* settings) noexcept {
  if (FakePort::Instance().Owns(fd)) return FakePort::Instance().GetAttributes(settings);
  return Real().tcgetattr(fd, settings);
}

EXPORTED int tcsetattr(int fd, int when, const termios* settings) noexcept {
  if (FakePort::Instance().Owns(fd)) return FakePort::Instance().SetAttributes(settings);
  return Real().tcsetattr(fd, when, settings);
}

EXPORTED int tcflush(int fd, int queue) noexcept {
  if (FakePort::Instance().Owns(fd)) return 0;
  return Real().tcflush(fd, queue);
}

EXPORTED int tcdrain(int fd) {
  if (FakePort::Instance().Owns(fd)) return 0;
  return Real().tcdrain(fd);
}

}  // extern "C"

// A program that ends with the port still open still leaves its record behind.
__attribute__((destructor)) static void FlushAtExit() { FakePort::Instance().FlushLog(); }
