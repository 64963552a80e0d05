#pragma once

#include "platform/db/pgconnection.h"
#include "platform/db/storeaccess.h"

namespace zarn {

// Reads a selection from the server in binary, a block of rows at a time
// through a cursor of its own transaction, so that a million rows never sit
// twice in memory and no value is converted through text.
class PgSnapshotReader final : public SnapshotReader
{
public:
    PgSnapshotReader(PgConnection &connection, const Selection &selection, const FieldDefs &fields);
    ~PgSnapshotReader() override;

    const std::vector<StoreColumn> &columns() const override { return m_columns; }
    bool updatable() const override { return m_firstColumn > 0; }
    void setColumnOfField(std::vector<int> columnOfField) override;
    bool next(Row &row, std::vector<RawText> &texts) override;

private:
    void fetch();
    void finish();

    PgConnection &m_connection;
    FieldDefs m_fields;
    bool m_inTransaction = false;
    bool m_lastBlock = false;
    PgResult m_block;
    int m_next = 0;
    int m_firstColumn = 0; // 1 when column 0 is the hidden key
    std::vector<StoreColumn> m_columns;
    std::vector<int> m_columnOfField;
};

} // namespace zarn
