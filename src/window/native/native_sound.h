#pragma once
// Wave playback through the multimedia system (winmm).

#include <cstdint>
#include <string>

namespace valomer::window::native {

// Starts playing the wave file at `path` and returns at once; a cue still playing is cut off. A file that cannot be played gives the system's default alert
// sound. Returns the system's result: non-zero when it took the sound, otherwise 0.
std::int32_t PlayWaveAsync(const std::wstring& path);

}  // namespace valomer::window::native
