/*
 * Maps a column's declared SQL type to a kind and to the data layer's type name, and supplies both
 * sides of a type-mismatch check: whether a field type fits a classified column, and the type name
 * the field expects. classifyColumn splits the declaration into a base name and an optional
 * precision and scale, compares the normalised base name with fixed lists, and falls back to Other
 * with the name Unknown.
 */
#include "platform/db/columntypes.h"

#include <QRegularExpression>

namespace zarn {

ColumnType classifyColumn(const QString &declaredType)
{
    // Group 1 is the base name of letters, underscores and spaces, taken lazily so trailing blanks
    // fall outside it; groups 2 and 3 are the optional precision and scale in parentheses.
    static const QRegularExpression shape(QStringLiteral("^\\s*([A-Za-z_ ]*?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*$"));
    const QRegularExpressionMatch m = shape.match(declaredType);
    // A declaration the pattern does not fit gives an empty base name and so ends as Unknown;
    // simplified() folds inner blanks, so "double   precision" becomes "DOUBLE PRECISION".
    const QString base = m.hasMatch() ? m.captured(1).simplified().toUpper() : QString();
    // Scale is 0 when absent: "DECIMAL(10,2)" gives 2, "DECIMAL(10)" gives 0.
    const int scale = m.hasMatch() ? m.captured(3).toInt() : 0;
    using K = ColumnType::Kind;
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (base == QLatin1String(name))
                return true;
        return false;
    };
    if (is({"VARCHAR", "NVARCHAR", "CHAR", "NCHAR", "CHARACTER", "VARYING CHARACTER", "NATIVE CHARACTER",
            "NCHAR VARYING", "CHARACTER VARYING", "TEXT", "STRING"}))
        return {K::Text, QStringLiteral("WideString")};
    if (is({"MEMO", "LONGTEXT", "MEDIUMTEXT", "NTEXT", "CLOB", "LONGCHAR", "NOTE"}))
        return {K::LongText, QStringLiteral("WideMemo")};
    if (is({"DATETIME", "DATE", "TIME", "TIMESTAMP"}))
        return {K::DateTime, QStringLiteral("DateTime")};
    if (is({"INTEGER", "INT", "LONG", "INT4", "MEDIUMINT"}))
        return {K::Integer, QStringLiteral("Integer")};
    if (is({"SMALLINT", "SHORT", "INT2"}))
        return {K::Integer, QStringLiteral("SmallInt")};
    if (is({"TINYINT", "BYTE"}))
        return {K::Integer, QStringLiteral("Word")};
    if (is({"COUNTER", "AUTOINCREMENT"}))
        return {K::Integer, QStringLiteral("AutoInc")};
    if (is({"BIGINT", "INT8", "UNSIGNED BIG INT"}))
        return {K::LargeInteger, QStringLiteral("Largeint")};
    // Only a positive scale makes a Decimal (BCD); "NUMERIC" or "DECIMAL(18)" is Other, which fits
    // no field type.
    if (is({"DECIMAL", "NUMERIC", "DEC"}))
        return scale > 0 ? ColumnType{K::Decimal, QStringLiteral("BCD")}
                         : ColumnType{K::Other, QStringLiteral("FMTBcd")};
    if (is({"CURRENCY", "MONEY"}))
        return {K::Decimal, QStringLiteral("Currency")};
    if (is({"REAL", "FLOAT", "DOUBLE", "DOUBLE PRECISION", "SINGLE"}))
        return {K::Decimal, QStringLiteral("Float")};
    if (is({"BOOLEAN", "BOOL", "BIT", "YESNO"}))
        return {K::Other, QStringLiteral("Boolean")};
    if (is({"BLOB", "BINARY", "VARBINARY", "IMAGE", "LONGBINARY", "OLEOBJECT"}))
        return {K::Other, QStringLiteral("Blob")};
    return {K::Other, QStringLiteral("Unknown")};
}

// LongText, LargeInteger and Other columns fit no field type, and a Currency field fits no column
// at all.
bool columnFits(FieldType field, const ColumnType &column)
{
    using K = ColumnType::Kind;
    switch (field) {
    case FieldType::Text:
        return column.kind == K::Text;
    case FieldType::DateTime:
        return column.kind == K::DateTime;
    case FieldType::Integer:
        return column.kind == K::Integer;
    case FieldType::Decimal:
        return column.kind == K::Decimal;
    case FieldType::Currency:
        return false;
    }
    return false;
}

QString expectedTypeName(FieldType field)
{
    switch (field) {
    case FieldType::Text:
        return QStringLiteral("WideString");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::Decimal:
        return QStringLiteral("BCD");
    case FieldType::Currency:
        return QStringLiteral("Currency");
    }
    return {};
}

} // namespace zarn
