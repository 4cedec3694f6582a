// Cues through libcanberra, the desktop's event-sound library: it plays through PulseAudio or
// PipeWire (with libcanberra-pulse) or straight to ALSA, and returns while the sound plays.
//
// As on Windows: playback starts and the caller goes on at once; a new cue cuts off the one still
// playing; a file that is missing or cannot be played gives the alert sound instead; and a
// machine without any sound output (no server, no card) is no error, it only stays silent.

#include <alsa/asoundlib.h>
#include <canberra.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <cstdint>

#include "desktop_seam.h"

namespace valomer::window {
namespace {

// A cheap look at the header, so that a missing or foreign file is known at once and gives the
// alert sound whether or not the machine can play anything.
bool LooksLikeWaveFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray header = file.read(12);
  return header.size() == 12 && header.startsWith("RIFF") && header.endsWith("WAVE");
}

// ALSA writes lines of its own to standard error when it finds no card ("ALSA lib ... cannot
// find card '0'"); here that only means silence, and the program's error output stays its own.
void DropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                     const char* /*format*/, ...) {}

// One context for the program's life; it connects to the sound server (or opens the card) at the
// first cue, and tries again at each cue while there is none.
class CuePlayer {
 public:
  CuePlayer() {
    snd_lib_error_set_handler(&DropAlsaMessage);
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Valomer", CA_PROP_APPLICATION_ID,
                            "io.github.valomer.Valomer", CA_PROP_APPLICATION_ICON_NAME, "valomer",
                            nullptr);
  }
  ~CuePlayer() {
    if (context_ != nullptr) ca_context_destroy(context_);
  }
  CuePlayer(const CuePlayer&) = delete;
  CuePlayer& operator=(const CuePlayer&) = delete;

  // CA_SUCCESS once the sound is playing, else libcanberra's reason.
  int Play(const QString& path) {
    if (context_ == nullptr) return CA_ERROR_NODRIVER;
    ca_context_cancel(context_, kCue);  // the cue still playing, if any
    const QByteArray file = QFile::encodeName(path);
    return ca_context_play(context_, kCue, CA_PROP_MEDIA_FILENAME, file.constData(),
                           CA_PROP_MEDIA_ROLE, "event", nullptr);
  }

 private:
  static constexpr std::uint32_t kCue = 1;  // every cue plays under the same id
  ca_context* context_ = nullptr;
};

}  // namespace

std::int32_t PlayWaveFile(const QString& path) {
  static CuePlayer player;
  if (!LooksLikeWaveFile(path)) {
    QApplication::beep();
    return 0;
  }
  const int result = player.Play(path);
  if (result == CA_SUCCESS) return 1;
  // A wave header over data that does not decode, as for a foreign file. Any other reason
  // (no driver, no server, no card: a file that is there is "not found" then) is silence.
  if (result == CA_ERROR_CORRUPT || result == CA_ERROR_NOTSUPPORTED) QApplication::beep();
  return 0;
}

}  // namespace valomer::window
