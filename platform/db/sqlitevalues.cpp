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

// Text or blob bytes of a column, as UTF-8.
QByteArray columnBytes(sqlite3_stmt *stmt, int column)
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt, column));
    return QByteArray(p, sqlite3_column_bytes(stmt, column));
}

// Mixes one stored value, exactly as the engine holds it, into a row's
// fingerprint (64-bit FNV-style over words).
class Fingerprint
{
public:
    void add(quint64 word) { m_hash = (m_hash ^ word) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL; }
    void addValue(sqlite3_stmt *stmt, int column, int kind)
    {
        add(quint64(kind));
        switch (kind) {
        case SQLITE_INTEGER:
            add(quint64(sqlite3_column_int64(stmt, column)));
            break;
        case SQLITE_FLOAT:
            add(std::bit_cast<quint64>(sqlite3_column_double(stmt, column)));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto *p = static_cast<const unsigned char *>(kind == SQLITE_TEXT
                                                                   ? sqlite3_column_text(stmt, column)
                                                                   : sqlite3_column_blob(stmt, column));
            const int size = sqlite3_column_bytes(stmt, column);
            add(quint64(size));
            int at = 0;
            for (; at + 8 <= size; at += 8) {
                quint64 word;
                std::memcpy(&word, p + at, 8);
                add(word);
            }
            if (at < size) { // an empty blob has no bytes at all, not even an address
                quint64 tail = 0;
                std::memcpy(&tail, p + at, size_t(size - at));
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

qint64 readInteger(sqlite3_stmt *stmt, int column, int kind)
{
    switch (kind) {
    case SQLITE_INTEGER: {
        const qint64 value = sqlite3_column_int64(stmt, column);
        return value == qint32(value) ? value : kUnreadable;
    }
    case SQLITE_FLOAT:
        return integerFromDouble(sqlite3_column_double(stmt, column));
    default: {
        const auto value = fieldtext::parseInteger(QString::fromUtf8(columnBytes(stmt, column)).trimmed());
        return value ? *value : kUnreadable;
    }
    }
}

qint64 readDecimal(sqlite3_stmt *stmt, int column, int kind)
{
    switch (kind) {
    case SQLITE_INTEGER: {
        qint64 scaled;
        return qMulOverflow(sqlite3_column_int64(stmt, column), fieldtext::kDecimalScale, &scaled) ? kUnreadable
                                                                                                     : scaled;
    }
    case SQLITE_FLOAT:
        return scaledFromDouble(sqlite3_column_double(stmt, column));
    default: {
        const auto value = fieldtext::parseDecimal(QString::fromUtf8(columnBytes(stmt, column)), QLocale::c());
        return value ? *value : kUnreadable;
    }
    }
}

qint64 readDate(sqlite3_stmt *stmt, int column, int kind)
{
    switch (kind) {
    case SQLITE_INTEGER: {
        // seconds since 1970, as other programs write integer dates
        qint64 milliseconds, key;
        if (qMulOverflow(sqlite3_column_int64(stmt, column), qint64(1000), &milliseconds)
            || qAddOverflow(kUnixEpochKey, milliseconds, &key))
            return kUnreadable;
        return checkedDate(key);
    }
    case SQLITE_FLOAT: {
        // a Julian day number, as the engine's date functions keep it
        const double key = (sqlite3_column_double(stmt, column) + 0.5) * 86400000.0;
        if (!(key >= double(kFirstDateKey) && key <= double(kLastDateKey)))
            return kUnreadable;
        return std::llround(key);
    }
    default: {
        const QByteArray text = columnBytes(stmt, column);
        const auto key = fieldtext::parseStorageDate(text.constData(), int(text.size()));
        return key ? checkedDate(*key) : kUnreadable;
    }
    }
}

} // namespace

void readSqliteValues(sqlite3_stmt *stmt, const FieldDefs &fields, const std::vector<int> &columnOfField,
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
        const int kind = sqlite3_column_type(stmt, column);
        // Before any conversion: reading a column as another type may change
        // how the engine holds it.
        fingerprint.addValue(stmt, column, kind);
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
            slot = readInteger(stmt, column, kind);
            break;
        case FieldType::Decimal:
            slot = readDecimal(stmt, column, kind);
            break;
        case FieldType::DateTime:
            slot = readDate(stmt, column, kind);
            break;
        case FieldType::Currency:
            break;
        }
    }
    row.version = fingerprint.value();
}

} // namespace zarn
