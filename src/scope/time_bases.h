#pragma once
// The five time bases, by button: Option1 ("200ms/div") to Option5 ("10ms/div"). A division is
// 50 columns of `zoom` samples 0.2 ms apart, so it spans 10 x zoom ms (the read-out), and a
// record fills the 550 columns at its own zoom. Each position bar maximum keeps the ten
// divisions from it inside the longest record; the values themselves follow no formula.

#include <array>
#include <cstdint>

namespace valomer::scope {

struct TimeBase {
  std::int16_t zoom;        // samples per column
  int positionMaximum;      // HScroll1's maximum
  const char* readout;      // Text1: ms per division
  std::int16_t recordLength;  // samples in the next record
};

inline constexpr std::array<TimeBase, 5> kTimeBases{{
    {20, 1000, "200", 11000},
    {10, 5000, "100", 5500},
    {5, 8000, "50", 2750},
    {2, 10000, "20", 1100},
    {1, 10000, "10", 550},
}};

// The entry of Option<index>, index 1 to 5.
constexpr const TimeBase& TimeBaseOf(int index) {
  return kTimeBases[static_cast<std::size_t>(index - 1)];
}

}  // namespace valomer::scope
