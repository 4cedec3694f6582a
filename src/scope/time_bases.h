#pragma once
// The time bases, by button: Option1 ("200ms/div") to Option5 ("10ms/div"), left to right. This
// table is the one place that lists them: the buttons, their captions, the recorder's
// --timebase and its help, and the texts that name the figures are all made from it. A division is
// 50 columns of `zoom` samples 0.2 ms apart, so it spans 10 x zoom ms (the read-out), and a
// record fills the 550 columns at its own zoom. Each position bar maximum keeps the ten
// divisions from it inside the longest record; the values themselves follow no formula.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valomer::scope {

struct TimeBase {
  std::int16_t zoom;        // samples per column
  int positionMaximum;      // HScroll1's maximum
  const char* readout;      // Text1: ms per division
  std::int16_t recordLength;  // samples in the next record

  // What a division spans: the figure a record, its file and the recorder's --timebase name.
  constexpr int MsPerDivision() const { return 10 * zoom; }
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

// The index (1 to 5) of the time base whose division spans `msPerDivision` ms; nothing for any
// other figure.
constexpr std::optional<int> TimeBaseIndexAt(int msPerDivision) {
  for (std::size_t i = 0; i < kTimeBases.size(); ++i) {
    if (kTimeBases[i].MsPerDivision() == msPerDivision) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// The figures in a sentence, as the buttons list them: "200, 100, 50, 20 or 10" with
// `conjunction` " or " (the ms per division), "11000, 5500, 2750, 1100 or 550" (the record
// lengths).
std::string MsPerDivisionList(std::string_view conjunction);
std::string RecordLengthList(std::string_view conjunction);

}  // namespace valomer::scope
