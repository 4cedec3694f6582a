#include "qt_texts.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <cstring>

namespace valomer::window {

namespace {

// Qt 6 asks for the standard buttons' texts ("OK", "Cancel", "Save") under the context
// QPlatformTheme; Debian's Slovene catalog is of an older make that keeps them under
// QDialogButtonBox. Asked for the one and not finding it, this looks under the other.
class QtCatalog : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (text.isEmpty() && context != nullptr && std::strcmp(context, "QPlatformTheme") == 0) {
      text = QTranslator::translate("QDialogButtonBox", sourceText, disambiguation, n);
    }
    return text;
  }
};

}  // namespace

bool InstallQtSloveneTexts() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  auto* catalog = new QtCatalog(application);
  for (const QString& folder : QtCatalogFolders()) {
    if (catalog->load(QStringLiteral("qt_sl"), folder)) return QCoreApplication::installTranslator(catalog);
  }
  delete catalog;
  return false;
}

}  // namespace valomer::window
