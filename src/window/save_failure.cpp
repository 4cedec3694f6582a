/*
 * Explains a failed save in Slovene by looking first at the target and its folder as they stand
 * now and only then at the step QSaveFile reports as failed, so that a cause the user can mend is
 * named ahead of Qt's own error code.
 */
#include "save_failure.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace valomer::window {

namespace {
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
}  // namespace

QString UnwritableFolder(const QString& folder) {
  return QFileInfo(folder).isWritable() ? QString() : QStringLiteral("v mapo %1 ni dovoljeno pisati").arg(Native(folder));
}

QString SaveFailure(const QSaveFile& file, const QString& filePath) {
  const QFileInfo target(filePath);
  const QFileInfo folder(target.absolutePath());
  // The folder is checked before the target, so a path such as "C:/x/a.csv" with no "C:/x" is
  // reported as a missing folder rather than as a temporary file that could not be opened.
  if (!folder.exists()) return QStringLiteral("mapa %1 ne obstaja").arg(Native(folder.filePath()));
  if (!folder.isDir()) return QStringLiteral("%1 ni mapa, temveč datoteka").arg(Native(folder.filePath()));
  if (target.isDir()) return QStringLiteral("na mestu datoteke je mapa");
  if (target.exists() && !target.isWritable()) return QStringLiteral("datoteke ni dovoljeno spreminjati");
  if (const QString why = UnwritableFolder(folder.filePath()); !why.isEmpty()) return why;
  // This is reached only when the file and its folder look writable, so the error QSaveFile
  // recorded chooses the text.
  switch (file.error()) {
    case QFileDevice::OpenError: return QStringLiteral("začasne datoteke ob njej ni bilo mogoče narediti");
    case QFileDevice::WriteError: return QStringLiteral("pisanje ni uspelo (je disk poln?)");
    case QFileDevice::RenameError: return QStringLiteral("nove datoteke ni bilo mogoče postaviti na mesto stare");
    default: return QStringLiteral("neznana napaka");
  }
}

}  // namespace valomer::window
