#pragma once
// Qt's own texts in the window's language. The window speaks Slovene; the dialogs and boxes that
// Qt builds (the file dialog's "Save", "Cancel", "Look in", a box's "OK", a text field's menu)
// would speak English beside it. Debian ships Qt's Slovene catalog (qt6-translations-l10n);
// where it is found it is installed, whatever the desktop's locale, as the window's own texts
// are. The Windows programs carry the same catalog inside them as a resource: a Windows Qt
// brings none, and nothing beside the program is needed.

#include <QStringList>

namespace valomer::window {

// Where each platform's Qt catalog qt_sl.qm lies: Qt's translations folder on Linux
// (qt_catalog_linux.cpp), the programs' own resource on Windows (qt_catalog_windows.cpp).
QStringList QtCatalogFolders();

// Installs Qt's Slovene catalog into the running application; false where none is found (the
// package is missing), and Qt's texts then stay English. Call once, after the application
// object is made and before any window.
bool InstallQtSloveneTexts();

}  // namespace valomer::window
