#pragma once
// The lines put at rest from a capture thread that has just ended, the way a fault ends it too:
// supply, start and clock off, each tried, whatever the port does.

#include "module1.h"

namespace valomer::window {

inline void PutLinesAtRestFromThread() {
  try {
    Module1::SetTxd(0);
    Module1::SetRts(0);
    Module1::SetDtr(0);
  } catch (...) {
    // A port that fails again is left to the program's end, which closes it.
  }
}

}  // namespace valomer::window
