#pragma once
// The sampling schedule of one record, free of any toolkit so that the capture run and the
// capture benchmark share it.

#include <cstdint>
#include <span>

namespace valomer::window {

// Samples are 0.2 ms apart: slot boundary i lies 0.2 x i ms after the clock start.
inline constexpr double kSampleSpacingMs = 0.2;

// Takes one record into store[1..count] from the converter on the open port: supply on,
// realtime priority, clock start, one conversion that is thrown away, then for each sample a
// conversion followed by a spin on the clock up to its slot boundary; then normal priority and
// supply off. Boundaries are absolute: after a conversion that overran its slot the next one
// follows at once, so no sample is dropped and the schedule catches up by itself.
// Index 0 and everything above `count` are left alone; a count past the store's end stops there.
void TakeRecord(std::span<std::int16_t> store, int count);

}  // namespace valomer::window
