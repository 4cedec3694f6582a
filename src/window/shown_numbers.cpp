/*
 * Formats the numbers shown to the user with one Slovenian locale that has no thousands separator.
 */
#include "shown_numbers.h"

namespace valomer::window {

const QLocale& ShownNumberLocale() {
  // Built once, on the first call; every later call returns the same locale.
  static const QLocale locale = [] {
    QLocale slovene(QLocale::Slovenian, QLocale::Slovenia);
    slovene.setNumberOptions(QLocale::OmitGroupSeparator);
    return slovene;
  }();
  return locale;
}

QString Whole(long long value) { return ShownNumberLocale().toString(value); }

QString Decimal(double value, int decimals) { return ShownNumberLocale().toString(value, 'f', decimals); }

}  // namespace valomer::window
