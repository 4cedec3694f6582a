#pragma once
// Numbers as the window shows them to a person, in one form wherever they stand (the read-out,
// the title, the boxes, the dialogs' fields): Slovene, whatever language the desktop runs in
// or the process's locale says. A decimal comma ("10,0 s", "743,8"), no thousands separator
// ("11000", as on the buttons and in the files, where Slovene's "11.000" would read as eleven
// to someone used to a decimal point), Slovene's minus sign. The files the programs write keep
// their own locale-free form (scope's csv_text); this is for eyes only.

#include <QLocale>
#include <QString>

namespace valomer::window {

// The locale of that form, for Qt's own number fields (spin boxes) to read and write with.
const QLocale& ShownNumberLocale();

// A whole number: its digits, no separator.
QString Whole(long long value);

// A number with `decimals` digits after the decimal comma, rounded.
QString Decimal(double value, int decimals);

}  // namespace valomer::window
