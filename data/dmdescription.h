#pragma once

#include "platform/db/fielddef.h"

#include <QString>

namespace zarn {

// The data module's stored settings: the database file, the ledger view's
// table and field list, and the user table with the columns a new ledger
// gives it. The one source of the ledger's schema.
struct DataModuleDescription
{
    QString databaseFile;
    QString ledgerTable;
    FieldDefs ledgerFields;
    QString userTable;
    FieldDefs userColumns;
};

// Reads the description stored with the program; an unreadable one raises.
DataModuleDescription loadDataModuleDescription(const QString &resourcePath = QStringLiteral(":/dm.json"));

} // namespace zarn
