#pragma once

#include "platform/db/pgconnection.h"
#include "platform/db/storeaccess.h"

namespace zarn {

// Writes rows of one table on the server, named by the hidden key. An update
// or delete locks the row (select … for update) and compares its version
// (xmin, new with every write) with the snapshot's inside the same
// transaction, so a row that another clerk changed or deleted is refused and
// nothing is written.
class PgRowWriter final : public RowWriter
{
public:
    PgRowWriter(PgConnection &connection, const QString &table, const FieldDefs &fields);

    Outcome insert(const Row &values, const std::vector<int> &assigned, Row &written) override;
    Outcome update(const Row &original, const Row &values, const std::vector<int> &changed,
                   Row &written) override;
    Outcome remove(const Row &original) override;
    bool read(const Row &original, Row &stored) override;

private:
    // Reads the stored columns of a result's first row into `row`, texts included.
    bool readBack(const PgResult &result, Row &row) const;
    bool unchanged(const Row &original);

    PgConnection &m_connection;
    QString m_table; // quoted
    FieldDefs m_fields;
    std::vector<int> m_storedFields;
    QString m_columns; // the stored columns and the key, quoted, for select lists
};

} // namespace zarn
