#include "ioctl_spy.h"

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cstdarg>

namespace valomer::testing {

IoctlSpy& IoctlSpy::Instance() {
  static IoctlSpy spy;
  return spy;
}

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction RealIoctl() {
  static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return real;
}

bool CarriesBits(unsigned long request) {
  return request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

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
  const bool carriesBits = valomer::testing::CarriesBits(request) && argument != nullptr;
  spy.calls.push_back({fd, request, carriesBits ? *static_cast<int*>(argument) : 0});
  const auto fake = spy.fakeLines.find(fd);
  if (fake != spy.fakeLines.end()) {
    return valomer::testing::PlayLines(fake->second, request, argument);
  }
  return valomer::testing::RealIoctl()(fd, request, argument);
}
