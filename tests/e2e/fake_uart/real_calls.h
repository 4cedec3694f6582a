#pragma once
// The C library's own versions of the calls that the fake UART intercepts, found past this
// library with dlsym(RTLD_NEXT). Every call on anything but the fake port goes straight there.

#include <sys/types.h>
#include <termios.h>

namespace fake_uart {

struct RealCalls {
  int (*open)(const char*, int, ...);
  int (*open64)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  int (*openat64)(int, const char*, int, ...);
  int (*open_2)(const char*, int);
  int (*open64_2)(const char*, int);
  int (*close)(int);
  int (*ioctl)(int, unsigned long, ...);
  int (*fcntl)(int, int, ...);
  int (*fcntl64)(int, int, ...);
  int (*dup)(int);
  int (*dup2)(int, int);
  int (*dup3)(int, int, int);
  int (*isatty)(int);
  int (*tcgetattr)(int, termios*);
  int (*tcsetattr)(int, int, const termios*);
  int (*tcflush)(int, int);
  int (*tcdrain)(int);
};

// Resolved once, on first use, from any thread.
const RealCalls& Real();

}  // namespace fake_uart
