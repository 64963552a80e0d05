#pragma once

#include "data/exportsheet.h"

#include <QString>
#include <functional>
#include <vector>

namespace zarn {

class QueryDataset;

// Called now and then with the rows written so far and the rows to write
// (-1 when not known beforehand); returning false stops the export.
using ExportProgress = std::function<bool(qint64 written, qint64 total)>;

// What an export did.
struct ExportResult
{
    bool complete = false; // false when cancelled
    qint64 rows = 0;
    // The rows, numbered as the spreadsheet numbers them, whose texts were
    // cut to what a cell holds.
    std::vector<qint64> cutRows;
};

// The columns the grids show, in their order, with their captions and
// their default widths.
std::vector<ExportColumn> ledgerGridColumns(const QueryDataset &view);

// Writes the rows the open ledger view holds, a pending row settled first
// as a move would: the given columns, then the stored fields they lack
// (those no page shows) under their column names, so that the file holds
// whole rows. The file is built beside `path` and put in place only when
// complete: a cancelled or failed export leaves no partial file and an
// existing file unchanged.
ExportResult exportLedgerView(QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                              const ExportProgress &progress = {});

// The same for the rows of the view's statement, read straight from the
// database one at a time: memory stays flat however long the ledger is. The
// view need not be open and is left as it is.
ExportResult exportLedgerStatement(QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                                   const ExportProgress &progress = {});

// "第 5、9 行的文字…" for the rows whose texts were cut; empty when none.
QString cutRowsMessage(const std::vector<qint64> &rows);

} // namespace zarn
