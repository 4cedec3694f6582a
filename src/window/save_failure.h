#pragma once
// Why a file could not be saved, in Slovene: Qt's own reasons (QSaveFile::errorString) are
// English, and the window speaks Slovene to its user.

#include <QString>

class QSaveFile;

namespace valomer::window {

// Why nothing can be written in `folder`, or an empty text when it looks writable.
QString UnwritableFolder(const QString& folder);

// Why `file` could not save `filePath`: what the user can mend is told from the file and its
// folder as they stand (a folder missing or a file in its place, a folder at the file's place,
// a file or folder that may not be written), what QSaveFile met beyond that by the step that
// failed.
QString SaveFailure(const QSaveFile& file, const QString& filePath);

}  // namespace valomer::window
