#pragma once

#include <QString>

namespace zarn {

class QueryDataset;

// The statements that reload the ledger view on its table. The searched value is a bound
// parameter, never part of the statement's text; the column must be one of
// the ledger's stored columns and is quoted as a name. Both settle a pending
// row first (posted when modified, dropped otherwise); when that is refused
// they raise and leave the view, its statement and the pending row as they were.
void searchLedger(QueryDataset *view, const QString &column, const QString &value);
// The search's selection without the settling and the reload, for readers
// that scan the rows.
void setSearchStatement(QueryDataset *view, const QString &column, const QString &value);
void showWholeLedger(QueryDataset *view);

// Removes blanks and control characters (codes up to 32) from both ends; an
// ideographic blank stays.
QString trimmedText(const QString &text);

} // namespace zarn
