#pragma once

#include "data/dmdescription.h"

#include <QStringList>

namespace zarn {

// The width of the user table's password column in a new ledger: room for
// a password's hash (passwordhash.h), which the description's 50 lacks.
inline constexpr int kPasswordColumnWidth = 255;

// The dialects the ledger's tables are created in.
enum class SqlDialect { Sqlite, PostgreSql };

// The ledger's tables as the data module describes them: the stored fields
// of the ledger view make the columns of the ledger table, the user table's
// columns are listed with it.
class LedgerSchema
{
public:
    explicit LedgerSchema(SqlDialect dialect, const DataModuleDescription &description = loadDataModuleDescription());

    const DataModuleDescription &description() const { return m_description; }
    QString ledgerTable() const { return m_description.ledgerTable; }
    QString userTable() const { return m_description.userTable; }
    // The stored fields of the ledger, in layout order.
    const FieldDefs &ledgerColumns() const { return m_ledgerColumns; }
    const FieldDefs &userColumns() const { return m_description.userColumns; }
    // The contract number's column: the ledger's first, which the searches
    // by contract and the ledger's index use.
    QString contractColumn() const { return m_ledgerColumns.front().name; }
    // The user table's name column, the one the login list shows.
    QString userNameColumn() const { return m_description.userColumns.front().name; }
    // The user table's password column, its second.
    QString passwordColumn() const { return userColumns()[1].name; }

    // A column's declared type in the dialect ("varchar(50)", "decimal(19,4)").
    QString columnType(const FieldDef &column) const;
    // "name type" for each ledger column, quoted.
    QStringList ledgerColumnDeclarations() const;
    // The statements that create both tables and the contract number's index.
    QStringList createStatements() const;

    QString quoted(const QString &identifier) const;

private:
    SqlDialect m_dialect;
    DataModuleDescription m_description;
    FieldDefs m_ledgerColumns;
};

} // namespace zarn
