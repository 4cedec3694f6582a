#include "native_sound.h"

#include <windows.h>
#include <mmsystem.h>

namespace valomer::window::native {

std::int32_t PlayWaveAsync(const std::wstring& path) {
  // SND_ASYNC alone: no SND_NODEFAULT, so a missing file still sounds the default alert. The
  // wide call: a folder named "Иван" has no ANSI form in most code pages.
  return sndPlaySoundW(path.c_str(), SND_ASYNC);
}

}  // namespace valomer::window::native
