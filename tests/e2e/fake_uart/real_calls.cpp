/*
 * Finds the C library's own versions of the intercepted calls, the ones past this library in
 * lookup order, and keeps them in one table built at first use. A required name that is missing
 * ends the process with a message; the optional ones stay null, and their callers fall back to
 * another call.
 */
#include "real_calls.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake_uart {

namespace {

// dlsym gives an object pointer; the function pointer is copied out bit for bit.
template <typename Function>
void Resolve(Function& slot, const char* name, bool required = true) {
  // RTLD_NEXT skips this library, so the lookup never returns the interposed definitions
  // themselves.
  void* symbol = ::dlsym(RTLD_NEXT, name);
  if (symbol == nullptr && required) {
    std::fprintf(stderr, "fake-uart: the C library has no %s\n", name);
    std::abort();
  }
  // The bitwise copy holds only where object and function pointers have the same size.
  static_assert(sizeof slot == sizeof symbol);
  std::memcpy(&slot, &symbol, sizeof slot);
}

RealCalls ResolveAll() {
  RealCalls calls{};
  Resolve(calls.open, "open");
  Resolve(calls.open64, "open64");
  Resolve(calls.openat, "openat");
  Resolve(calls.openat64, "openat64");
  Resolve(calls.open_2, "__open_2", false);
  Resolve(calls.open64_2, "__open64_2", false);
  Resolve(calls.close, "close");
  Resolve(calls.ioctl, "ioctl");
  Resolve(calls.fcntl, "fcntl");
  Resolve(calls.fcntl64, "fcntl64", false);
  Resolve(calls.dup, "dup");
  Resolve(calls.dup2, "dup2");
  Resolve(calls.dup3, "dup3");
  Resolve(calls.isatty, "isatty");
  Resolve(calls.tcgetattr, "tcgetattr");
  Resolve(calls.tcsetattr, "tcsetattr");
  Resolve(calls.tcflush, "tcflush");
  Resolve(calls.tcdrain, "tcdrain");
  return calls;
}

}  // namespace

const RealCalls& Real() {
  // The language initialises a function-local static once, so threads racing to the first call
  // wait for a single resolution.
  static const RealCalls calls = ResolveAll();
  return calls;
}

}  // namespace fake_uart
