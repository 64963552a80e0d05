#pragma once

#include "platform/db/columntypes.h"
#include "platform/db/fielddef.h"
#include "platform/db/recordstore.h"
#include "platform/db/row.h"

#include <QByteArray>
#include <optional>
#include <vector>

typedef struct pg_result PGresult;

namespace zarn {

// One value of a binary row as the server sent it; p == nullptr for Null.
struct PgValue
{
    const char *p = nullptr;
    int length = 0;
};

// Converts a binary row (`values`, one per column, of the server's `types`)
// into the field slots of `row` and `texts` (one per text field, pointing
// into the values), as readSqliteValues does for the file. `columnOfField`
// names the column of each field; -1 for fields that are not stored.
void readPgValues(const PgValue *values, const unsigned *types, const FieldDefs &fields,
                  const std::vector<int> &columnOfField, Row &row, std::vector<RawText> &texts);
// The same for row `index` of a binary result.
void readPgValues(const PGresult *result, int index, const FieldDefs &fields,
                  const std::vector<int> &columnOfField, Row &row, std::vector<RawText> &texts);

// A result column's type as a declared type the data layer classifies
// ("varchar(50)", "numeric(19,4)", "timestamp").
ColumnType pgColumnType(const PGresult *result, int column);

// A field's value as a text parameter; nullopt for Null.
std::optional<QByteArray> pgParameter(const FieldDef &field, const Row &row, int index);

} // namespace zarn
