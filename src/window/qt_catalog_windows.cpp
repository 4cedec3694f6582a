// Windows: Qt's Slovene catalog built into the program (qt_catalog.qrc, made by CMake from the
// build machine's Debian catalog), so that a box's button reads "V redu" wherever the program
// is unpacked or installed.

#include <QString>

#include "qt_texts.h"

// The resource is compiled into this static library; a program that links it pulls in its
// registration only when asked to (the macro works outside namespaces only).
static void RegisterQtCatalog() { Q_INIT_RESOURCE(qt_catalog); }

namespace valomer::window {

QStringList QtCatalogFolders() {
  RegisterQtCatalog();
  return {QStringLiteral(":/valomer/translations")};
}

}  // namespace valomer::window
