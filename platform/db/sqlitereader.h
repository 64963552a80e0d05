#pragma once

#include "platform/db/sqlitereadahead.h"
#include "platform/db/statement.h"
#include "platform/db/storeaccess.h"

#include <memory>

struct sqlite3;

namespace zarn {

// The table and condition a selection reads, for "select ... from" (one
// parameter, the value, when there is a condition).
QString sqliteSelectionSource(const Selection &selection);

// Runs a selection on a ledger file and reads its rows. The rowid comes
// along with the columns so that writes can name the row; a table without
// rowids (a view, say) gives a read-only result.
class SqliteSnapshotReader final : public SnapshotReader
{
public:
    SqliteSnapshotReader(sqlite3 *db, const Selection &selection, const FieldDefs &fields);

    const std::vector<StoreColumn> &columns() const override { return m_columns; }
    bool updatable() const override { return m_firstColumn > 0; }
    void setColumnOfField(std::vector<int> columnOfField) override;
    bool next(Row &row, std::vector<RawText> &texts) override;
    void readAhead() override { m_readsAhead = true; }

private:
    bool step(Row &row, std::vector<RawText> &texts);

    FieldDefs m_fields;
    std::unique_ptr<Statement> m_statement;
    int m_firstColumn = 0; // 1 when column 0 is the rowid
    std::vector<StoreColumn> m_columns;
    std::vector<int> m_columnOfField;
    bool m_readsAhead = false;
    std::vector<SqliteValue> m_values; // the row read ahead, one per field
    // Last, so that its thread stops before the statement goes.
    std::unique_ptr<SqliteReadAhead> m_readAhead;
};

} // namespace zarn
