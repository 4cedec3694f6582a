#pragma once
// Watches the ioctl calls this test program makes, by defining ioctl itself (the program's own
// definition comes before the C library's) and passing each call on. A real serial port is
// never needed: for descriptors the test marks as fake, the spy plays the modem lines itself
// (TIOCMGET/TIOCMBIS/TIOCMBIC on a bit set, every other request accepted) and passes nothing on.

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

  std::vector<IoctlCall> calls;
  // Descriptors whose modem lines the spy plays, with their current TIOCM_* bits.
  std::map<int, int> fakeLines;
};

}  // namespace valomer::testing
