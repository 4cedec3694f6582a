/*
 * Plays wave-file cues through the current operator seam, and builds the paths of cue files beside
 * the program.
 */
#include "allgemein.h"

#include <QCoreApplication>
#include <QDir>

#include "operator_seam.h"

namespace Allgemein {

std::int32_t PlayCue(const QString& path) {
  return valomer::window::CurrentOperatorSeam().PlaySound(path);
}

QString CuePath(const QString& fileName) {
  // applicationDirPath ends without a separator, so one is put between it and the name.
  return QCoreApplication::applicationDirPath() + QDir::separator() + fileName;
}

}  // namespace Allgemein
