#pragma once

#include "data/import/sourcetable.h"

#include <map>
#include <utility>

namespace zarn {

// A sheet cell by its zero-based row and column.
using SheetCell = std::pair<unsigned int, unsigned short>;

// The cells of the sheet named `sheet` of an Excel 97-2003 workbook (.xls,
// BIFF8) that FreeXL reads as empty: the results saved with formulas
// (numbers, texts, booleans, error values as the text Excel shows) and
// rich-text labels. A formula without a saved result comes as a Formula
// cell. Raises Error when the workbook stream cannot be read.
std::map<SheetCell, SourceCell> readMissedCells(const QString &path, const QString &sheet);

} // namespace zarn
