#pragma once
// Allgemein: the short wave-file cues.

#include <QString>
#include <cstdint>

namespace Allgemein {

// Plays the wave file at `path` without waiting. Non-zero when the sound was accepted; a file
// that is missing or cannot be played gives the platform's alert sound instead.
std::int32_t PlayCue(const QString& path);

// The full path of a cue file that lies beside the program file, e.g. CuePath("3.wav").
QString CuePath(const QString& fileName);

}  // namespace Allgemein
