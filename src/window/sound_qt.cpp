// Cues with Qt Multimedia, for platforms without a system call that plays a wave file.
//
// As with the system call that plays the cues on Windows (sound_windows.cpp): playback starts
// and the caller goes on at once; a new cue cuts off the one still playing; a file that is missing or cannot be played
// gives the alert sound instead; and a machine without any sound output is no error, it only
// stays silent.

#include <QApplication>
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#include <map>

#include "desktop_seam.h"

namespace valomer::window {
namespace {

// A cheap look at the header, so that a missing or foreign file is known at once and not only
// when the decoder gives up later.
bool LooksLikeWaveFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray header = file.read(12);
  return header.size() == 12 && header.startsWith("RIFF") && header.endsWith("WAVE");
}

// One loaded effect per cue file (the program has two), so that a repeated cue starts at once.
// The effects belong to the application object and end with it.
class CuePlayer {
 public:
  bool Play(const QString& path) {
    QSoundEffect* effect = EffectFor(path);
    if (effect == nullptr) return false;
    if (playing_ != nullptr) playing_->stop();
    playing_ = effect;
    effect->play();
    return true;
  }

 private:
  QSoundEffect* EffectFor(const QString& path) {
    QPointer<QSoundEffect>& effect = effects_[path];
    if (effect != nullptr) return effect;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return nullptr;
    effect = new QSoundEffect(app);
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [e = effect.data()] {
      if (e->status() == QSoundEffect::Error) QApplication::beep();  // not decodable after all
    });
    effect->setSource(QUrl::fromLocalFile(path));
    return effect;
  }

  std::map<QString, QPointer<QSoundEffect>> effects_;
  QPointer<QSoundEffect> playing_;
};

}  // namespace

std::int32_t PlayWaveFile(const QString& path) {
  static CuePlayer player;
  if (!LooksLikeWaveFile(path)) {
    QApplication::beep();
    return 0;
  }
  if (QMediaDevices::audioOutputs().isEmpty()) return 0;  // nothing to play on: silence
  return player.Play(path) ? 1 : 0;
}

}  // namespace valomer::window
