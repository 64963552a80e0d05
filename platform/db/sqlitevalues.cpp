#include "platform/db/sqlitevalues.h"

#include "platform/db/field.h"
#include "platform/db/fieldtext.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <sqlite3.h>

namespace zarn {

namespace {

qint64 scaledFromDouble(double value)
{
    const double scaled = std::round(value * double(fieldtext::kDecimalScale));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled <= -9223372036854775808.0)
        return kDecimalOverflow;
    return qint64(scaled);
}

} // namespace

void readSqliteValues(sqlite3_stmt *stmt, const FieldDefs &fields, const std::vector<int> &columnOfField,
                      Row &row, std::vector<RawText> &texts)
{
    row.nulls = 0;
    size_t textSlot = 0;
    for (int field = 0; field < int(fields.size()); ++field) {
        const int column = columnOfField[size_t(field)];
        const FieldType type = fields[size_t(field)].type;
        if (column < 0) {
            // calculated: the dataset fills it; a text slot is never kept for it
            if (type == FieldType::Text)
                texts[textSlot++] = RawText{};
            continue;
        }
        const int kind = sqlite3_column_type(stmt, column);
        qint64 &slot = row.numbers[size_t(field)];
        if (kind == SQLITE_NULL) {
            row.nulls |= quint64(1) << field;
            if (type == FieldType::Text)
                texts[textSlot++] = RawText{};
            continue;
        }
        switch (type) {
        case FieldType::Text:
            texts[textSlot].p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            texts[textSlot].size = sqlite3_column_bytes(stmt, column);
            ++textSlot;
            break;
        case FieldType::Integer:
            slot = kind == SQLITE_FLOAT ? qint32(qint64(sqlite3_column_double(stmt, column)))
                                        : qint32(sqlite3_column_int64(stmt, column));
            break;
        case FieldType::Decimal:
            if (kind == SQLITE_INTEGER) {
                const qint64 whole = sqlite3_column_int64(stmt, column);
                qint64 scaled;
                slot = __builtin_mul_overflow(whole, fieldtext::kDecimalScale, &scaled) ? kDecimalOverflow
                                                                                         : scaled;
            } else if (kind == SQLITE_FLOAT) {
                slot = scaledFromDouble(sqlite3_column_double(stmt, column));
            } else {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
                const auto value = fieldtext::parseDecimal(QString::fromUtf8(text), QLocale::c());
                slot = value ? *value : kDecimalOverflow;
            }
            break;
        case FieldType::DateTime:
            if (kind == SQLITE_TEXT) {
                const auto key = fieldtext::parseStorageDate(
                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                    sqlite3_column_bytes(stmt, column));
                if (key)
                    slot = *key;
                else
                    row.nulls |= quint64(1) << field; // no date the view can show
            } else if (kind == SQLITE_FLOAT) {
                // a Julian day number, as the engine's date functions keep it
                slot = std::llround((sqlite3_column_double(stmt, column) + 0.5) * 86400000.0);
            } else {
                // seconds since 1970, as other programs write integer dates
                slot = fieldtext::dateKey(QDate(1970, 1, 1)) + sqlite3_column_int64(stmt, column) * 1000;
            }
            break;
        case FieldType::Currency:
            break;
        }
    }
}

} // namespace zarn
