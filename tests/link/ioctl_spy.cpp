/*
 * Defines the spy's single instance and the ioctl that stands in for the C library's. Every call
 * is first recorded in calls. If the descriptor already has played lines, or is a descriptor of a
 * terminal registered through PlayLinesOf, a failure armed for the request is returned first, and
 * a modem-line request is answered from the descriptor's bit set. Every other call goes on to the
 * next ioctl that dlsym finds after this program's own.
 */
#include "ioctl_spy.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>

namespace valomer::testing {

IoctlSpy& IoctlSpy::Instance() {
  static IoctlSpy spy;
  return spy;
}

// Keyed by the device number, not the path, so every descriptor later opened on the same terminal
// is matched. A path that fails stat, or is no character device, registers nothing.
bool IoctlSpy::PlayLinesOf(const char* path, int lines) {
  struct stat device {};
  if (::stat(path, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  fakeTerminals[device.st_rdev] = lines;
  return true;
}

void IoctlSpy::Reset() {
  calls.clear();
  fakeLines.clear();
  fakeTerminals.clear();
  failures.clear();
}

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction RealIoctl() {
  // Looked up once. RTLD_NEXT skips this program's own ioctl, so the call reaches the library's
  // definition instead of coming back here.
  static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

bool CarriesBits(unsigned long request) {
  return request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

bool IsModemRequest(unsigned long request) {
  return request == TIOCMGET || CarriesBits(request);
}

// The played lines of `fd`: those it has already, or fresh ones if it is a descriptor of a
// played terminal; nullptr for every other descriptor. Leaves errno alone.
int* PlayedLines(IoctlSpy& spy, int fd) {
  const auto known = spy.fakeLines.find(fd);
  if (known != spy.fakeLines.end()) return &known->second;
  const int savedErrno = errno;
  struct stat device {};
  const bool isDevice = ::fstat(fd, &device) == 0 && S_ISCHR(device.st_mode);
  errno = savedErrno;
  if (!isDevice) return nullptr;
  const auto terminal = spy.fakeTerminals.find(device.st_rdev);
  if (terminal == spy.fakeTerminals.end()) return nullptr;
  // Copies the terminal's starting lines into this descriptor's own entry, so changes made on one
  // descriptor leave the others alone.
  return &spy.fakeLines.emplace(fd, terminal->second).first->second;
}

// Works on the int the argument points to and always reports success. For example, lines TIOCM_DTR
// with TIOCMBIS of TIOCM_RTS gives DTR|RTS, and a following TIOCMBIC of TIOCM_DTR leaves RTS
// alone.
int PlayLines(int& lines, unsigned long request, void* argument) {
  int* bits = static_cast<int*>(argument);
  switch (request) {
    case TIOCMGET: *bits = lines; break;
    case TIOCMSET: lines = *bits; break;
    case TIOCMBIS: lines |= *bits; break;
    case TIOCMBIC: lines &= ~*bits; break;
    default: break;
  }
  return 0;
}

}  // namespace

}  // namespace valomer::testing

// Every request the link layer makes takes at most one pointer argument, so one is passed on.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  using valomer::testing::IoctlSpy;
  std::va_list list;
  va_start(list, request);
  void* argument = va_arg(list, void*);
  va_end(list);

  IoctlSpy& spy = IoctlSpy::Instance();
  // TIOCMGET's argument is only written, never read, so it is recorded as 0.
  const bool carriesBits = valomer::testing::CarriesBits(request) && argument != nullptr;
  spy.calls.push_back({fd, request, carriesBits ? *static_cast<int*>(argument) : 0});
  if (int* lines = valomer::testing::PlayedLines(spy, fd)) {
    // Checked before any modem handling, so any request can be made to fail on a played
    // descriptor. Other unfailed requests fall through to the real terminal.
    if (const auto failure = spy.failures.find(request); failure != spy.failures.end()) {
      errno = failure->second;
      return -1;
    }
    if (valomer::testing::IsModemRequest(request)) {
      return valomer::testing::PlayLines(*lines, request, argument);
    }
  }
  return valomer::testing::RealIoctl()(fd, request, argument);
}
