#pragma once
// Qt's own texts in the window's language. The window speaks Slovene; the dialogs and boxes that
// Qt builds (the file dialog's "Save", "Cancel", "Look in", a box's "OK", a text field's menu)
// would speak English beside it. Debian ships Qt's Slovene catalog (qt6-translations-l10n);
// where it is found it is installed, whatever the desktop's locale, as the window's own texts
// are.

namespace valomer::window {

// Installs Qt's Slovene catalog into the running application; false where none is found (the
// package is missing), and Qt's texts then stay English. Call once, after the application
// object is made and before any window.
bool InstallQtSloveneTexts();

}  // namespace valomer::window
