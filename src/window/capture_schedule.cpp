#include "capture_schedule.h"

#include <algorithm>
#include <cstddef>

#include "converter.h"
#include "module1.h"
#include "module2.h"

namespace valomer::window {

void TakeRecord(std::span<std::int16_t> store, int count) {
  const int last = std::min(count, static_cast<int>(store.size()) - 1);
  Module1::SetTxd(1);
  Module2::SetRealtime(-1);
  Module2::StartClock();
  // The module has only just been supplied: its first conversion is thrown away.
  static_cast<void>(link::AD());
  for (int i = 1; i <= last; ++i) {
    // AD gives whole numbers 0..255, so the conversion loses nothing.
    store[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(link::AD());
    const double boundary = kSampleSpacingMs * i;
    while (Module2::ElapsedMs() < boundary) {
    }
  }
  Module2::SetRealtime(0);
  Module1::SetTxd(0);
}

}  // namespace valomer::window
