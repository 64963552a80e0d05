#include "platform/db/pgvalues.h"

#include "platform/db/field.h"
#include "platform/db/fieldtext.h"

#include <QDate>
#include <QtEndian>
#include <bit>
#include <cmath>
#include <libpq-fe.h>

namespace zarn {

namespace {

// Type identities of the server's built-in types.
enum : Oid {
    kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
    kMoney = 790, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
    kNumeric = 1700,
};

// The server counts days and microseconds from 2000-01-01.
constexpr qint64 kEpochJulianDay = 2451545;
constexpr qint64 kMsPerDay = 86400000;

template<typename T>
T bigEndian(const char *p)
{
    return qFromBigEndian<T>(p);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The binary numeric: digit count, weight of the first base-10,000 digit,
// sign, display scale, then the digits. Rounded to four places, ties to
// even; kUnreadable when it does not fit or is no number.
qint64 scaledFromNumeric(const char *p, int length)
{
    if (length < 8)
        return kUnreadable;
    const int digits = bigEndian<qint16>(p);
    const int weight = bigEndian<qint16>(p + 2);
    const quint16 sign = bigEndian<quint16>(p + 4);
    if ((sign != 0x0000 && sign != 0x4000) || length < 8 + 2 * digits)
        return kUnreadable; // NaN or an infinity
    qint64 scaled = 0;
    int i = 0;
    // digit i is worth 10,000^(weight - i); scaled by 10,000 that is ^(weight - i + 1)
    for (; i < digits && weight - i + 1 >= 0; ++i) {
        const qint64 digit = bigEndian<qint16>(p + 8 + 2 * i);
        if (qMulOverflow(scaled, qint64(10000), &scaled) || qAddOverflow(scaled, digit, &scaled))
            return kUnreadable;
    }
    // zero digits the server leaves out, down to the units of the scale
    for (int skipped = i; skipped <= weight + 1; ++skipped)
        if (qMulOverflow(scaled, qint64(10000), &scaled))
            return kUnreadable;
    if (i < digits) {
        const int first = bigEndian<qint16>(p + 8 + 2 * i);
        bool rest = false;
        for (int j = i + 1; j < digits; ++j)
            rest = rest || bigEndian<qint16>(p + 8 + 2 * j) != 0;
        // a dropped part that starts below the digit after the scale's units is below a half
        const bool adjacent = weight - i + 1 == -1;
        if (adjacent && (first > 5000 || (first == 5000 && (rest || (scaled & 1)))))
            ++scaled;
    }
    return sign == 0x4000 ? -scaled : scaled;
}

// The length of the binary value a field of `type` reads from a column of
// type `oid`; 0 for a value of any length (texts, numerics) or none.
int fixedLength(FieldType type, Oid oid)
{
    switch (type) {
    case FieldType::Integer:
        return oid == kInt2 ? 2 : oid == kInt8 ? 8 : 4;
    case FieldType::Decimal:
        return oid == kMoney || oid == kFloat8 ? 8 : oid == kFloat4 ? 4 : 0;
    case FieldType::DateTime:
        return oid == kDate ? 4 : 8;
    default:
        return 0;
    }
}

} // namespace

void readPgValues(const PgValue *values, const unsigned *types, const FieldDefs &fields,
                  const std::vector<int> &columnOfField, Row &row, std::vector<RawText> &texts)
{
    row.nulls = 0;
    size_t textSlot = 0;
    for (int field = 0; field < int(fields.size()); ++field) {
        const int column = columnOfField[size_t(field)];
        const FieldType type = fields[size_t(field)].type;
        if (column < 0 || !values[column].p) {
            if (column >= 0)
                row.nulls |= quint64(1) << field;
            if (type == FieldType::Text)
                texts[textSlot++] = RawText{};
            continue;
        }
        const char *p = values[column].p;
        const int length = values[column].length;
        const Oid oid = types[column];
        qint64 &slot = row.numbers[size_t(field)];
        // A number or date of another length than its type's is no value of
        // that type: nothing past it is read.
        if (const int fixed = fixedLength(type, oid); fixed > 0 && length != fixed) {
            slot = kUnreadable;
            continue;
        }
        switch (type) {
        case FieldType::Text:
            texts[textSlot].p = p;
            texts[textSlot].size = length;
            ++textSlot;
            break;
        case FieldType::Integer:
            slot = oid == kInt2 ? bigEndian<qint16>(p) : oid == kInt8 ? qint32(bigEndian<qint64>(p)) : bigEndian<qint32>(p);
            break;
        case FieldType::Decimal:
            if (oid == kNumeric) {
                slot = scaledFromNumeric(p, length);
            } else if (oid == kMoney) {
                slot = bigEndian<qint64>(p) * (fieldtext::kDecimalScale / 100); // cents
            } else if (oid == kFloat8 || oid == kFloat4) {
                const double value = oid == kFloat8 ? std::bit_cast<double>(bigEndian<quint64>(p))
                                                    : double(std::bit_cast<float>(bigEndian<quint32>(p)));
                const double scaled = std::round(value * double(fieldtext::kDecimalScale));
                slot = std::isfinite(scaled) && std::abs(scaled) < 9.2e18 ? qint64(scaled) : kUnreadable;
            } else {
                slot = kUnreadable;
            }
            break;
        case FieldType::DateTime:
            if (oid == kDate) {
                const qint32 days = bigEndian<qint32>(p);
                slot = (kEpochJulianDay + days) * kMsPerDay;
            } else {
                const qint64 micros = bigEndian<qint64>(p);
                if (micros == std::numeric_limits<qint64>::max() || micros == std::numeric_limits<qint64>::min())
                    slot = kUnreadable; // an infinity: no date the view can show
                else
                    slot = kEpochJulianDay * kMsPerDay + floorDiv(micros, 1000);
            }
            break;
        case FieldType::Currency:
            break;
        }
    }
}

void readPgValues(const PGresult *result, int index, const FieldDefs &fields,
                  const std::vector<int> &columnOfField, Row &row, std::vector<RawText> &texts)
{
    const int columns = PQnfields(result);
    std::vector<PgValue> values(static_cast<size_t>(columns));
    std::vector<unsigned> types(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        if (!PQgetisnull(result, index, c))
            values[size_t(c)] = PgValue{PQgetvalue(result, index, c), PQgetlength(result, index, c)};
        types[size_t(c)] = PQftype(result, c);
    }
    readPgValues(values.data(), types.data(), fields, columnOfField, row, texts);
}

ColumnType pgColumnType(const PGresult *result, int column)
{
    const int modifier = PQfmod(result, column);
    QString declared;
    switch (PQftype(result, column)) {
    case kVarchar:
        declared = modifier > 4 ? QStringLiteral("varchar(%1)").arg(modifier - 4) : QStringLiteral("varchar");
        break;
    case kBpchar:
        declared = QStringLiteral("char(%1)").arg(modifier > 4 ? modifier - 4 : 1);
        break;
    case kText:
        declared = QStringLiteral("text");
        break;
    case kInt2:
        declared = QStringLiteral("smallint");
        break;
    case kInt4:
        declared = QStringLiteral("integer");
        break;
    case kInt8:
        declared = QStringLiteral("bigint");
        break;
    case kNumeric:
        // an unconstrained numeric keeps any scale: as a decimal column with places
        declared = modifier >= 4 ? QStringLiteral("numeric(%1,%2)").arg((modifier - 4) >> 16).arg((modifier - 4) & 0xffff)
                                 : QStringLiteral("numeric(38,4)");
        break;
    case kMoney:
        declared = QStringLiteral("money");
        break;
    case kFloat4:
        declared = QStringLiteral("real");
        break;
    case kFloat8:
        declared = QStringLiteral("double precision");
        break;
    case kDate:
        declared = QStringLiteral("date");
        break;
    case kTimestamp:
    case kTimestampTz:
        declared = QStringLiteral("timestamp");
        break;
    case kBool:
        declared = QStringLiteral("boolean");
        break;
    default:
        break;
    }
    return classifyColumn(declared);
}

std::optional<QByteArray> pgParameter(const FieldDef &field, const Row &row, int index)
{
    if (row.isNull(index))
        return std::nullopt;
    const qint64 number = row.numbers[size_t(index)];
    switch (field.type) {
    case FieldType::Text:
        return row.texts[size_t(index)].toUtf8();
    case FieldType::Integer:
        return QByteArray::number(qint32(number));
    case FieldType::DateTime:
        return fieldtext::dateToStorageText(number).toUtf8();
    case FieldType::Decimal:
        return fieldtext::decimalToStorageText(number).toUtf8();
    case FieldType::Currency:
        return QByteArray::number(std::bit_cast<double>(number), 'g', 17);
    }
    return std::nullopt;
}

} // namespace zarn
