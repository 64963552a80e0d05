#pragma once

#include "platform/db/storeaccess.h"

struct sqlite3;

namespace zarn {

class Statement;

// Writes rows of one table of a ledger file, named by their rowid. Each
// write runs in the engine's immediate transaction, so the check that the
// row is unchanged and the write itself see the same row.
class SqliteRowWriter final : public RowWriter
{
public:
    SqliteRowWriter(sqlite3 *db, const QString &table, const FieldDefs &fields);

    Outcome insert(const Row &values, const std::vector<int> &assigned, Row &written) override;
    Outcome update(const Row &original, const Row &values, const std::vector<int> &changed,
                   Row &written) override;
    Outcome remove(const Row &original) override;
    bool read(const Row &original, Row &stored) override;

private:
    bool reread(qint64 rowid, Row &row) const;
    void bindValue(Statement &statement, int index, const Row &row, int field) const;
    bool unchanged(const Row &original) const;

    sqlite3 *m_db = nullptr;
    QString m_table; // quoted
    FieldDefs m_fields;
    std::vector<int> m_storedFields;
};

} // namespace zarn
