/*
 * Reads and writes one column of a Row, reading the row's numeric slot by the field's type:
 * Integer holds the value, Decimal the value scaled by fieldtext::kDecimalScale, Currency a
 * double's bit pattern, DateTime a key from fieldtext, and Text uses the row's texts. Readers take
 * a row or default to the dataset's active row. Writers get the row from rowForWrite, change it,
 * clear its null flag where they set a value and then call fieldAssigned. assignText holds the
 * text rules and serves both setText and editors that check text before handing it over.
 */
#include "platform/db/field.h"

#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"
#include "platform/db/querydataset.h"

#include <bit>
#include <cmath>

namespace zarn {

namespace {

constexpr QStringView kNotAFloat = u"'%1' 不是有效的浮点值";

double currencyOf(const Row &row, int index)
{
    // Currency shares the 64-bit numeric slot with the other types by holding a double's bit
    // pattern, which bit_cast reads back unchanged.
    return std::bit_cast<double>(row.numbers[size_t(index)]);
}

} // namespace

Field::Field(QueryDataset *dataset, int index, FieldDef def)
    : m_dataset(dataset), m_index(index), m_def(std::move(def))
{
}

const Row &Field::activeRow() const
{
    return m_dataset->activeRow();
}

bool Field::canModify() const
{
    return !m_def.calculated && m_dataset->canModify();
}

bool Field::isNull() const { return isNull(activeRow()); }
QString Field::displayText() const { return displayText(activeRow()); }
QString Field::editText() const { return editText(activeRow()); }
qint32 Field::asInteger() const { return asInteger(activeRow()); }
qint64 Field::asCurrency() const { return asCurrency(activeRow()); }
double Field::asFloat() const { return asFloat(activeRow()); }

QString Field::displayText(const Row &row) const
{
    if (row.isNull(m_index))
        return {};
    // The slot is read only when numbers has entries; a Text field never uses this number.
    const qint64 number = row.numbers.empty() ? 0 : row.numbers[size_t(m_index)];
    switch (m_def.type) {
    case FieldType::Text:
        return row.texts[size_t(m_index)];
    case FieldType::DateTime:
        if (number == kUnreadable)
            return QString::fromUtf16(kUnreadableText);
        return fieldtext::formatDateTime(number, fieldtext::locale());
    case FieldType::Integer:
        if (number == kUnreadable)
            return QString::fromUtf16(kUnreadableText);
        return QString::number(qint32(number));
    case FieldType::Decimal:
        if (number == kUnreadable)
            return QStringLiteral("BCD 溢出");
        return fieldtext::formatDecimal(number, fieldtext::locale());
    case FieldType::Currency:
        return fieldtext::formatCurrency(currencyOf(row, m_index), fieldtext::locale());
    }
    return {};
}

QString Field::editText(const Row &row) const
{
    // Only Currency has an edit text of its own; other types, and a Null currency, use the display
    // text.
    if (m_def.type == FieldType::Currency && !row.isNull(m_index))
        return fieldtext::formatCurrencyEdit(currencyOf(row, m_index), fieldtext::locale());
    return displayText(row);
}

qint32 Field::asInteger(const Row &row) const
{
    if (row.isNull(m_index))
        return 0;
    switch (m_def.type) {
    case FieldType::Integer: {
        const qint64 number = row.numbers[size_t(m_index)];
        return number == kUnreadable ? 0 : qint32(number);
    }
    case FieldType::Decimal:
        // Integer division truncates toward zero: a scaled 123456 gives 12, and -123456 gives -12.
        return qint32(asCurrency(row) / fieldtext::kDecimalScale);
    case FieldType::Currency:
        // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
        return qint32(std::llround(currencyOf(row, m_index)));
    default:
        throw ConvertError(QStringLiteral("'%1' 不是一个有效的整数值").arg(displayText(row)));
    }
}

qint64 Field::asCurrency(const Row &row) const
{
    if (row.isNull(m_index))
        return 0;
    switch (m_def.type) {
    case FieldType::Integer:
        // Goes through asInteger, so an unreadable integer becomes 0 before it is scaled: 7 gives
        // 70000.
        return qint64(asInteger(row)) * fieldtext::kDecimalScale;
    case FieldType::Decimal: {
        const qint64 scaled = row.numbers[size_t(m_index)];
        return scaled == kUnreadable ? 0 : scaled;
    }
    case FieldType::Currency:
        // Rounds to four decimal places: 1.23456 becomes 12346.
        return std::llround(currencyOf(row, m_index) * fieldtext::kDecimalScale);
    default:
        throw ConvertError(kNotAFloat.arg(displayText(row)));
    }
}

double Field::asFloat(const Row &row) const
{
    if (row.isNull(m_index))
        return 0.0;
    switch (m_def.type) {
    case FieldType::Currency:
        return currencyOf(row, m_index);
    case FieldType::Decimal:
        // Undoes the scaling: 12345 gives 1.2345.
        return double(asCurrency(row)) / fieldtext::kDecimalScale;
    case FieldType::Integer:
        return double(asInteger(row));
    default:
        throw ConvertError(kNotAFloat.arg(displayText(row)));
    }
}

void Field::assignText(Row &row, const QString &text) const
{
    const QLocale locale = fieldtext::locale();
    switch (m_def.type) {
    case FieldType::Text: {
        QString value = text;
        // A size of 0 or less sets no limit. With size 5, a text of six units is cut to 5, or to 4
        // when the fifth unit is a high surrogate, so the pair is dropped whole.
        if (m_def.size > 0 && value.size() > m_def.size) {
            qsizetype cut = m_def.size;
            // never keep half of a surrogate pair
            if (value.at(cut - 1).isHighSurrogate())
                --cut;
            value.truncate(cut);
        }
        row.texts[size_t(m_index)] = value;
        row.setNull(m_index, false);
        return;
    }
    case FieldType::DateTime:
        // An empty text makes the field Null instead of raising; the old number stays in the slot,
        // hidden by the null flag.
        if (text.isEmpty()) {
            row.setNull(m_index, true);
        } else if (const auto key = fieldtext::parseDateTime(text, locale)) {
            row.numbers[size_t(m_index)] = *key;
            row.setNull(m_index, false);
        } else {
            throw ConvertError(QStringLiteral("'%1' 不是一个有效的日期和时间").arg(text));
        }
        return;
    case FieldType::Integer:
        if (text.isEmpty()) {
            row.setNull(m_index, true);
        } else if (const auto value = fieldtext::parseInteger(text)) {
            row.numbers[size_t(m_index)] = *value;
            row.setNull(m_index, false);
        } else {
            throw ConvertError(
                QStringLiteral("'%1' 对于字段 '%2' 不是有效的整数值").arg(text, m_def.label));
        }
        return;
    case FieldType::Decimal:
        if (text.isEmpty()) {
            row.setNull(m_index, true);
        } else if (const auto value = fieldtext::parseDecimal(text, locale);
                   value && *value != kUnreadable && std::abs(*value) <= m_dataset->largestDecimal()) {
            row.numbers[size_t(m_index)] = *value;
            row.setNull(m_index, false);
        } else {
            // A number the store cannot keep exactly is too large, not invalid.
            bool isNumber = false;
            // The text is read again as a double only to pick the message: a number past the bound
            // gets the too-large or too-small text, anything else is not a valid float. With a
            // largest scaled value of 99999999 the bound is 9999.9999, so "12000" is too large.
            const double number = locale.toDouble(text, &isNumber);
            const qint64 largestScaled = m_dataset->largestDecimal();
            const double largest = double(largestScaled) / fieldtext::kDecimalScale;
            const QString bound = fieldtext::formatDecimal(largestScaled, locale);
            if (isNumber && number > largest)
                throw ConvertError(QStringLiteral("'%1' 对于字段 '%2' 太大, 最大值为 %3").arg(text, m_def.label, bound));
            if (isNumber && number < -largest)
                throw ConvertError(QStringLiteral("'%1' 对于字段 '%2' 太小, 最小值为 %3%4")
                                       .arg(text, m_def.label, locale.negativeSign(), bound));
            throw ConvertError(
                QStringLiteral("'%1' 对于字段 '%2' 不是有效的浮点值").arg(text, m_def.label));
        }
        return;
    case FieldType::Currency:
        // Currency fields refuse every text, even an empty one.
        throw DatabaseError(QStringLiteral("字段 '%1' 不能被修改").arg(m_def.label));
    }
}

void Field::setText(const QString &text)
{
    Row &row = m_dataset->rowForWrite(*this);
    // The copy is moved into the row only after assignText succeeds, so fieldAssigned runs only
    // for an accepted text.
    Row changed = row;
    assignText(changed, text); // a refused text leaves the field as it was
    row = std::move(changed);
    m_dataset->fieldAssigned(*this);
}

void Field::setInteger(qint32 value)
{
    Row &row = m_dataset->rowForWrite(*this);
    switch (m_def.type) {
    case FieldType::Integer:
        row.numbers[size_t(m_index)] = value;
        break;
    case FieldType::Decimal:
        // An integer 7 stored in a Decimal field becomes 70000.
        row.numbers[size_t(m_index)] = qint64(value) * fieldtext::kDecimalScale;
        break;
    case FieldType::Currency:
        // Stored as the double's bit pattern, the form currencyOf reads back.
        row.numbers[size_t(m_index)] = std::bit_cast<qint64>(double(value));
        break;
    default:
        row.texts[size_t(m_index)] = QString::number(value);
        break;
    }
    row.setNull(m_index, false);
    m_dataset->fieldAssigned(*this);
}

void Field::setCurrency(qint64 scaled)
{
    Row &row = m_dataset->rowForWrite(*this);
    switch (m_def.type) {
    case FieldType::Decimal:
        row.numbers[size_t(m_index)] = scaled;
        break;
    case FieldType::Integer:
        // Truncates toward zero: a scaled 25000 gives 2 in an Integer field.
        row.numbers[size_t(m_index)] = qint32(scaled / fieldtext::kDecimalScale);
        break;
    case FieldType::Currency:
        // A scaled 12345 is stored as the double 1.2345.
        row.numbers[size_t(m_index)] = std::bit_cast<qint64>(double(scaled) / fieldtext::kDecimalScale);
        break;
    default:
        row.texts[size_t(m_index)] = fieldtext::decimalToStorageText(scaled);
        break;
    }
    row.setNull(m_index, false);
    m_dataset->fieldAssigned(*this);
}

void Field::setFloat(double value)
{
    Row &row = m_dataset->rowForWrite(*this);
    switch (m_def.type) {
    case FieldType::Currency:
        row.numbers[size_t(m_index)] = std::bit_cast<qint64>(value);
        break;
    case FieldType::Decimal:
        // Rounds to four places: 1.23456 is stored as 12346.
        row.numbers[size_t(m_index)] = std::llround(value * fieldtext::kDecimalScale);
        break;
    case FieldType::Integer:
        // Rounds to the nearest whole number, halves away from zero, so 2.5 gives 3.
        row.numbers[size_t(m_index)] = qint32(std::llround(value));
        break;
    default:
        row.texts[size_t(m_index)] = QString::number(value);
        break;
    }
    row.setNull(m_index, false);
    m_dataset->fieldAssigned(*this);
}

void Field::clear()
{
    Row &row = m_dataset->rowForWrite(*this);
    // Only the null flag changes; the old value stays in the slot, and no reader looks at it while
    // the field is Null.
    row.setNull(m_index, true);
    m_dataset->fieldAssigned(*this);
}

} // namespace zarn
