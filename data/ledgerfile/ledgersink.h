#pragma once

#include "platform/db/row.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace zarn {

// Fills a ledger in bulk, on a file or a server: rows in the order of the
// ledger's stored columns (LedgerSchema::ledgerColumns), all in one
// transaction that commit() ends. Nothing is kept without commit().
class LedgerSink
{
public:
    virtual ~LedgerSink() = default;
    // A null password is stored as Null.
    virtual void addUser(const QString &name, const QVariant &password) = 0;
    virtual void addRow(const Row &row) = 0;
    virtual void commit() = 0;
};

// Creates the ledger's tables and the contract number's index at a file
// name or a server's connection string; refuses a file that exists and a
// database that already holds either table.
void createLedger(const QString &location);

// A sink into an existing ledger.
std::unique_ptr<LedgerSink> openLedgerSink(const QString &location);

namespace detail {
void createFileLedger(const QString &path);
// Writes the ledger's tables into an existing empty file.
void writeFileSchema(const QString &path);
std::unique_ptr<LedgerSink> openFileSink(const QString &path);
void createServerLedger(const QString &connectionString);
std::unique_ptr<LedgerSink> openServerSink(const QString &connectionString);
} // namespace detail

} // namespace zarn
