#include "native_sound.h"

#include <windows.h>
#include <mmsystem.h>

namespace valomer::window::native {

std::int32_t PlayWaveAsync(const std::string& ansiPath) {
  // SND_ASYNC alone: no SND_NODEFAULT, so a missing file still sounds the default alert.
  return sndPlaySoundA(ansiPath.c_str(), SND_ASYNC);
}

}  // namespace valomer::window::native
