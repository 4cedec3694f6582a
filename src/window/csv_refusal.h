#pragma once
// Why a file is no record, in the words of the box that refuses it: the reader gives the fault
// and its values, the window speaks Slovene to its user.

#include <QString>

#include "record.h"

namespace valomer::window {

// The reason, a sentence without the line, e.g. "vrednost 300 ni med 0 in 255."; what it quotes
// of the file stands in »…«.
QString CsvRefusalReason(const scope::CsvRefusal& refusal);

}  // namespace valomer::window
