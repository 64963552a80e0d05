#pragma once

#include "platform/db/pgconnection.h"
#include "platform/db/pgcopyrows.h"
#include "platform/db/storeaccess.h"

#include <memory>

namespace zarn {

// The table and condition a selection reads, for "select ... from".
QString pgSelectionSource(const PgConnection &connection, const Selection &selection);

// Reads a selection from the server in binary, a row at a time through a
// COPY in its own transaction, so that a million rows never sit twice in
// memory, no value is converted through text and the server sends while
// the rows are converted.
class PgSnapshotReader final : public SnapshotReader
{
public:
    // `snapshot`, when given, names another session's shared snapshot to read.
    PgSnapshotReader(PgConnection &connection, const Selection &selection, const FieldDefs &fields,
                     const QString &snapshot = {});
    ~PgSnapshotReader() override;

    const std::vector<StoreColumn> &columns() const override { return m_columns; }
    bool updatable() const override { return m_firstColumn > 0; }
    void setColumnOfField(std::vector<int> columnOfField) override;
    bool next(Row &row, std::vector<RawText> &texts) override;

private:
    void start(const QString &columns, const QString &from, int firstColumn);
    void finish();

    PgConnection &m_connection;
    FieldDefs m_fields;
    QString m_snapshot;
    bool m_inTransaction = false;
    std::unique_ptr<PgCopyRows> m_rows;
    int m_firstColumn = 0; // 2 when the hidden key and the row version lead
    std::vector<StoreColumn> m_columns;
    std::vector<unsigned> m_types; // of every column the server sends
    std::vector<int> m_columnOfField;
};

} // namespace zarn
