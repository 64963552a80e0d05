#include "platform/db/sqlitevalues.h"

#include "platform/db/field.h"
#include "platform/db/fieldtext.h"

#include <QDate>
#include <QLocale>
#include <QtNumeric>
#include <bit>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace zarn {

namespace {

// The dates a field holds: years 1 to 9999, as the date type has them.
const qint64 kFirstDateKey = fieldtext::dateKey(QDate(1, 1, 1));
const qint64 kLastDateKey = fieldtext::dateKey(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
const qint64 kUnixEpochKey = fieldtext::dateKey(QDate(1970, 1, 1));

qint64 scaledFromDouble(double value)
{
    const double scaled = std::round(value * double(fieldtext::kDecimalScale));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled <= -9223372036854775808.0)
        return kUnreadable;
    return qint64(scaled);
}

qint64 integerFromDouble(double value)
{
    // Truncated toward zero, as the engine converts; only what 32 bits hold.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return kUnreadable;
    return qint32(value);
}

qint64 checkedDate(qint64 key)
{
    return key >= kFirstDateKey && key <= kLastDateKey ? key : kUnreadable;
}

using Stored = SqliteValue;
static_assert(SqliteValue{}.kind == SQLITE_NULL);

QByteArray textOf(const Stored &value)
{
    return QByteArray(value.bytes, value.size);
}

Stored fetch(sqlite3_stmt *stmt, int column)
{
    // The column is looked up once; the column functions would each look it
    // up again. The value is read on the thread that steps the statement,
    // the only one using the connection meanwhile.
    sqlite3_value *stored = sqlite3_column_value(stmt, column);
    Stored value;
    value.kind = sqlite3_value_type(stored);
    switch (value.kind) {
    case SQLITE_INTEGER:
        value.integer = sqlite3_value_int64(stored);
        break;
    case SQLITE_FLOAT:
        value.real = sqlite3_value_double(stored);
        break;
    case SQLITE_TEXT:
        value.bytes = reinterpret_cast<const char *>(sqlite3_value_text(stored));
        value.size = sqlite3_value_bytes(stored);
        break;
    case SQLITE_BLOB:
        value.bytes = static_cast<const char *>(sqlite3_value_blob(stored));
        value.size = sqlite3_value_bytes(stored);
        break;
    default:
        break;
    }
    return value;
}

// Mixes one stored value, exactly as the engine holds it, into a row's
// fingerprint (64-bit FNV-style over words).
class Fingerprint
{
public:
    void add(quint64 word) { m_hash = (m_hash ^ word) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL; }
    void addValue(const Stored &value)
    {
        add(quint64(value.kind));
        switch (value.kind) {
        case SQLITE_INTEGER:
            add(quint64(value.integer));
            break;
        case SQLITE_FLOAT:
            add(std::bit_cast<quint64>(value.real));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const int size = value.size;
            add(quint64(size));
            int at = 0;
            for (; at + 8 <= size; at += 8) {
                quint64 word;
                std::memcpy(&word, value.bytes + at, 8);
                add(word);
            }
            if (at < size) { // an empty blob has no bytes at all, not even an address
                quint64 tail = 0;
                std::memcpy(&tail, value.bytes + at, size_t(size - at));
                add(tail);
            }
            break;
        }
        default:
            break;
        }
    }
    quint64 value() const { return m_hash; }

private:
    quint64 m_hash = 0xcbf29ce484222325ULL;
};

qint64 readInteger(const Stored &value)
{
    switch (value.kind) {
    case SQLITE_INTEGER:
        return value.integer == qint32(value.integer) ? value.integer : kUnreadable;
    case SQLITE_FLOAT:
        return integerFromDouble(value.real);
    default: {
        const auto number = fieldtext::parseInteger(QString::fromUtf8(textOf(value)).trimmed());
        return number ? *number : kUnreadable;
    }
    }
}

qint64 readDecimal(const Stored &value)
{
    switch (value.kind) {
    case SQLITE_INTEGER: {
        qint64 scaled;
        return qMulOverflow(value.integer, fieldtext::kDecimalScale, &scaled) ? kUnreadable : scaled;
    }
    case SQLITE_FLOAT:
        return scaledFromDouble(value.real);
    default: {
        const auto number = fieldtext::parseDecimal(QString::fromUtf8(textOf(value)), QLocale::c());
        return number ? *number : kUnreadable;
    }
    }
}

qint64 readDate(const Stored &value)
{
    switch (value.kind) {
    case SQLITE_INTEGER: {
        // seconds since 1970, as other programs write integer dates
        qint64 milliseconds, key;
        if (qMulOverflow(value.integer, qint64(1000), &milliseconds)
            || qAddOverflow(kUnixEpochKey, milliseconds, &key))
            return kUnreadable;
        return checkedDate(key);
    }
    case SQLITE_FLOAT: {
        // a Julian day number, as the engine's date functions keep it
        const double key = (value.real + 0.5) * 86400000.0;
        if (!(key >= double(kFirstDateKey) && key <= double(kLastDateKey)))
            return kUnreadable;
        return std::llround(key);
    }
    default: {
        const auto key = fieldtext::parseStorageDate(value.bytes ? value.bytes : "", value.size);
        return key ? checkedDate(*key) : kUnreadable;
    }
    }
}

} // namespace

void fetchSqliteValues(sqlite3_stmt *stmt, const FieldDefs &fields, const std::vector<int> &columnOfField,
                       SqliteValue *values)
{
    for (size_t field = 0; field < fields.size(); ++field) {
        const int column = columnOfField[field];
        if (column < 0)
            continue;
        // Fetched before any conversion: reading a column as another type
        // may change how the engine holds it.
        SqliteValue &value = values[field] = fetch(stmt, column);
        if (fields[field].type == FieldType::Text && value.kind != SQLITE_TEXT && value.kind != SQLITE_NULL) {
            // a number or blob in a text column: the engine's text of it
            value.text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            value.textSize = sqlite3_column_bytes(stmt, column);
            // Making a blob's text may move its bytes (a terminator is
            // added): its pointer is taken again.
            if (value.kind == SQLITE_BLOB) {
                value.bytes = static_cast<const char *>(sqlite3_column_blob(stmt, column));
                value.size = sqlite3_column_bytes(stmt, column);
            }
        }
    }
}

void convertSqliteValues(const SqliteValue *values, const FieldDefs &fields, const std::vector<int> &columnOfField,
                         Row &row, std::vector<RawText> &texts)
{
    row.nulls = 0;
    Fingerprint fingerprint;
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
        const Stored &value = values[field];
        fingerprint.addValue(value);
        qint64 &slot = row.numbers[size_t(field)];
        if (value.kind == SQLITE_NULL) {
            row.nulls |= quint64(1) << field;
            if (type == FieldType::Text)
                texts[textSlot++] = RawText{};
            continue;
        }
        switch (type) {
        case FieldType::Text:
            if (value.kind == SQLITE_TEXT) {
                texts[textSlot].p = value.bytes;
                texts[textSlot].size = value.size;
            } else {
                texts[textSlot].p = value.text;
                texts[textSlot].size = value.textSize;
            }
            ++textSlot;
            break;
        case FieldType::Integer:
            slot = readInteger(value);
            break;
        case FieldType::Decimal:
            slot = readDecimal(value);
            break;
        case FieldType::DateTime:
            slot = readDate(value);
            break;
        case FieldType::Currency:
            break;
        }
    }
    row.version = fingerprint.value();
}

void readSqliteValues(sqlite3_stmt *stmt, const FieldDefs &fields, const std::vector<int> &columnOfField,
                      Row &row, std::vector<RawText> &texts)
{
    std::vector<SqliteValue> values(fields.size());
    fetchSqliteValues(stmt, fields, columnOfField, values.data());
    convertSqliteValues(values.data(), fields, columnOfField, row, texts);
}

} // namespace zarn
