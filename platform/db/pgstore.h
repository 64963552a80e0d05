#pragma once

#include "platform/db/pgconnection.h"
#include "platform/db/storeaccess.h"

#include <limits>

namespace zarn {

// The ledger on a PostgreSQL server. The server's tables carry a hidden key
// column, kPgKeyColumn, that names the rows posts and deletes write; a table
// without it is read-only.
class PgStore final : public StoreAccess
{
public:
    explicit PgStore(const QString &connectionString);

    std::unique_ptr<SnapshotReader> read(const Selection &selection, const FieldDefs &fields) override;
    qint64 count(const Selection &selection) override;
    QString shareSnapshot() override;
    void useSnapshot(const QString &name) override;
    std::unique_ptr<RowWriter> writer(const QString &table, const FieldDefs &fields) override;
    TableRows readTable(const QString &table) override;
    // Decimals are exact numerics: the view's 64-bit range is the limit.
    qint64 largestDecimal() const override { return std::numeric_limits<qint64>::max(); }

    PgConnection &connection() { return m_connection; }

private:
    PgConnection m_connection;
    QString m_snapshot; // another session's, that reads and counts see
    bool m_sharing = false; // this session's transaction holds a shared snapshot
};

inline constexpr const char *kPgKeyColumn = "zarn_id";

} // namespace zarn
