#pragma once

#include "platform/db/fielddef.h"
#include "platform/db/recordstore.h"
#include "platform/db/row.h"

#include <vector>

struct sqlite3_stmt;

namespace zarn {

// One stored value exactly as the engine holds it, fetched once: the
// fingerprint and the conversion both read it from here. Pointers are the
// engine's until the next step, or a copy's.
struct SqliteValue
{
    int kind = 5; // SQLITE_NULL
    qint64 integer = 0;
    double real = 0;
    const char *bytes = nullptr; // text or blob; null when empty
    int size = 0;
    // For a text field holding a number or blob: the engine's text of it.
    const char *text = nullptr;
    int textSize = 0;
};

// Fetches the stored fields of the statement's current row into `values`
// (one per field; fields without a column are left alone).
void fetchSqliteValues(sqlite3_stmt *stmt, const FieldDefs &fields, const std::vector<int> &columnOfField,
                       SqliteValue *values);
// Converts fetched values as readSqliteValues does.
void convertSqliteValues(const SqliteValue *values, const FieldDefs &fields, const std::vector<int> &columnOfField,
                         Row &row, std::vector<RawText> &texts);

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
