#pragma once

#include "platform/db/fieldtext.h"
#include "platform/db/sqlitefile.h"
#include "platform/db/storeaccess.h"

#include <QString>

namespace zarn {

// A ledger file opened read-write and shared; it is never created. Other
// processes may write it at the same time: the engine's locks keep the
// writes apart and a writer waits lockWaitMs() for another's lock.
class SqliteStore final : public StoreAccess
{
    Q_DISABLE_COPY_MOVE(SqliteStore)

public:
    // Opens `path`; raises ProviderError with the engine's reason.
    explicit SqliteStore(const QString &path);
    ~SqliteStore() override;

    std::unique_ptr<SnapshotReader> read(const Selection &selection, const FieldDefs &fields) override;
    qint64 count(const Selection &selection) override;
    std::unique_ptr<RowWriter> writer(const QString &table, const FieldDefs &fields) override;
    TableRows readTable(const QString &table) override;
    // Decimals are stored as numbers: eleven whole digits and four places.
    qint64 largestDecimal() const override { return fieldtext::kMaxStorableDecimal; }

    // The file could only be opened for reading, or its folder does not let
    // the engine write its journal.
    bool isReadOnly() const override { return m_readOnly; }
    bool copyTo(const QString &path) override;

    sqlite3 *handle() const { return m_file.get(); }

private:
    SqliteFile m_file;
    bool m_readOnly = false;
};

} // namespace zarn
