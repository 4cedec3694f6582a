// Linux: Qt's Slovene catalog where the distribution puts Qt's catalogs (Debian:
// /usr/share/qt6/translations, from qt6-translations-l10n).

#include <QLibraryInfo>

#include "qt_texts.h"

namespace valomer::window {

QStringList QtCatalogFolders() { return {QLibraryInfo::path(QLibraryInfo::TranslationsPath)}; }

}  // namespace valomer::window
