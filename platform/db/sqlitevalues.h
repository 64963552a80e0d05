#pragma once

#include "platform/db/fielddef.h"
#include "platform/db/recordstore.h"
#include "platform/db/row.h"

#include <vector>

struct sqlite3_stmt;

namespace zarn {

// Converts the stored values of the statement's current row into the field
// slots of `row`: text as raw UTF-8 into `texts` (one per text field, in
// field order), integers, scaled decimals and date keys into `numbers`, and
// the Null flags. `columnOfField` names the result column of each field; -1
// for fields that are not stored. Values written by other programs are read
// as the engine keeps them (integers, floating point, text or blobs); a value
// the field's type cannot hold is marked kUnreadable. `row.version` receives
// a fingerprint of the stored values exactly as the engine holds them, so
// that a write can tell whether anything changed since, however small.
void readSqliteValues(sqlite3_stmt *stmt, const FieldDefs &fields, const std::vector<int> &columnOfField,
                      Row &row, std::vector<RawText> &texts);

} // namespace zarn
