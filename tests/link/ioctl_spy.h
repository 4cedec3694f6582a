#pragma once
// Watches the ioctl calls this test program makes, by defining ioctl itself (the program's own
// definition comes before the C library's) and passing each call on. A real serial port is
// never needed: on the descriptors of pseudo-terminals that the test names, the spy plays the
// modem lines itself (TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC on a bit set per descriptor) and
// passes every other request on to the terminal; a request can also be made to fail there.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <vector>

namespace valomer::testing {

struct IoctlCall {
  int fd;
  unsigned long request;
  int bits;  // the value behind the argument for TIOCMBIS/TIOCMBIC/TIOCMSET; else 0
};

class IoctlSpy {
 public:
  static IoctlSpy& Instance();

  // Plays the lines of the terminal at `path` from now on, on every descriptor of it; a
  // descriptor's lines start as `lines` (TIOCM_* bits). Returns false if `path` is no device.
  bool PlayLinesOf(const char* path, int lines = 0);
  // Forgets every played terminal and descriptor, every failure and every call.
  void Reset();

  std::vector<IoctlCall> calls;
  // Descriptors whose modem lines the spy plays, with their current TIOCM_* bits.
  std::map<int, int> fakeLines;
  // Terminals (by device number) whose descriptors get played lines, with the starting lines.
  std::map<dev_t, int> fakeTerminals;
  // Requests that fail on a played descriptor, with the errno they fail with.
  std::map<unsigned long, int> failures;
};

}  // namespace valomer::testing
