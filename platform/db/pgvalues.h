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

// Converts row `index` of a binary result into the field slots of `row`
// and `texts` (one per text field, pointing into the result), as
// readSqliteValues does for the file. `columnOfField` names the result column
// of each field; -1 for fields that are not stored.
void readPgValues(const PGresult *result, int index, const FieldDefs &fields,
                  const std::vector<int> &columnOfField, Row &row, std::vector<RawText> &texts);

// A result column's type as a declared type the data layer classifies
// ("varchar(50)", "numeric(19,4)", "timestamp").
ColumnType pgColumnType(const PGresult *result, int column);

// A field's value as a text parameter; nullopt for Null.
std::optional<QByteArray> pgParameter(const FieldDef &field, const Row &row, int index);

} // namespace zarn
