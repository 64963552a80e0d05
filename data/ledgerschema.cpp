/*
 * Turns the data module description into SQL for one of two dialects. The constructor keeps the
 * stored ledger fields, in layout order, as the table's columns. columnType gives each field type
 * its declaration in the dialect. createStatements joins these into the ledger table, its contract
 * index and the user table.
 */
#include "data/ledgerschema.h"

#include "platform/db/fieldtext.h"
#include "platform/db/sqlidentifier.h"

namespace zarn {

LedgerSchema::LedgerSchema(SqlDialect dialect, const DataModuleDescription &description)
    : m_dialect(dialect), m_description(description)
{
    // Calculated fields get no column; contractColumn then needs at least one stored field.
    for (const FieldDef &def : description.ledgerFields)
        if (!def.calculated)
            m_ledgerColumns.push_back(def);
}

QString LedgerSchema::quoted(const QString &identifier) const
{
    return sqlQuoted(identifier);
}

QString LedgerSchema::columnType(const FieldDef &column) const
{
    const bool server = m_dialect == SqlDialect::PostgreSql;
    switch (column.type) {
    case FieldType::Text:
        return QStringLiteral("varchar(%1)").arg(column.size);
    case FieldType::DateTime:
        return server ? QStringLiteral("timestamp") : QStringLiteral("datetime");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Decimal:
        // Precision 19 gives "decimal(19,p)" on a file and "numeric(19,p)" on the server, where p
        // is kDecimalPlaces.
        return QStringLiteral("%1(%2,%3)")
            .arg(server ? QStringLiteral("numeric") : QStringLiteral("decimal"))
            .arg(column.precision)
            .arg(fieldtext::kDecimalPlaces);
    case FieldType::Currency:
        break;
    }
    // Currency, and any type not matched above, is declared "double precision".
    return QStringLiteral("double precision");
}

QStringList LedgerSchema::ledgerColumnDeclarations() const
{
    QStringList columns;
    for (const FieldDef &def : m_ledgerColumns)
        columns << quoted(def.name) + u' ' + columnType(def);
    return columns;
}

QStringList LedgerSchema::createStatements() const
{
    QStringList ledger = ledgerColumnDeclarations();
    if (m_dialect == SqlDialect::PostgreSql) {
        // The server has no rowid: a hidden key names the rows that posts
        // and deletes write.
        ledger << QStringLiteral("zarn_id bigint generated always as identity primary key");
    }
    QStringList users;
    for (const FieldDef &def : userColumns()) {
        // A copy, so widening the password column leaves the description's size unchanged.
        FieldDef column = def;
        if (column.name == passwordColumn())
            column.size = kPasswordColumnWidth;
        users << quoted(column.name) + u' ' + columnType(column);
    }
    const QString contract = contractColumn();
    // The index is named after the table and the contract column joined by an underscore, so each
    // ledger table gets its own index name.
    return {
        QStringLiteral("create table %1 (%2)").arg(quoted(ledgerTable()), ledger.join(QStringLiteral(", "))),
        QStringLiteral("create index %1 on %2 (%3)")
            .arg(quoted(ledgerTable() + u'_' + contract), quoted(ledgerTable()), quoted(contract)),
        QStringLiteral("create table %1 (%2)").arg(quoted(userTable()), users.join(QStringLiteral(", "))),
    };
}

} // namespace zarn
