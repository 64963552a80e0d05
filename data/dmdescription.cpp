/*
 * Reads the data module's description from a JSON resource, by default :/dm.json: the connection's
 * database file, the ledger query's table and fields, and the user table's name and columns. Field
 * entries become FieldDefs, with the type name mapped to a FieldType and missing optional keys
 * given defaults. An unreadable file, bad JSON, unknown type name or missing required part raises
 * Error naming the resource, so a returned description always has every required part.
 */
#include "data/dmdescription.h"

#include "platform/db/errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarn {

namespace {

FieldType fieldTypeNamed(const QString &name, const QString &resourcePath)
{
    // Only these five type names are accepted; any other name, or a missing type, raises.
    if (name == u"WideString")
        return FieldType::Text;
    if (name == u"DateTime")
        return FieldType::DateTime;
    if (name == u"Integer")
        return FieldType::Integer;
    if (name == u"BCD")
        return FieldType::Decimal;
    if (name == u"Currency")
        return FieldType::Currency;
    throw Error(QStringLiteral("%1 中的字段类型 '%2' 无效").arg(resourcePath, name));
}

FieldDefs fieldsOf(const QJsonArray &array, const QString &resourcePath)
{
    FieldDefs fields;
    for (const QJsonValue &value : array) {
        const QJsonObject f = value.toObject();
        FieldDef def;
        def.name = f[u"name"].toString();
        // The label defaults to the name and visible to true; a missing size, precision or display
        // width becomes 0.
        def.label = f[u"displayLabel"].toString(def.name);
        def.type = fieldTypeNamed(f[u"type"].toString(), resourcePath);
        def.size = f[u"size"].toInt();
        def.precision = f[u"precision"].toInt();
        def.displayWidth = f[u"displayWidth"].toInt();
        def.visible = f[u"visible"].toBool(true);
        // Only the exact fieldKind value Calculated marks a computed field; anything else is a
        // stored field.
        def.calculated = f[u"fieldKind"].toString() == u"Calculated";
        fields.push_back(def);
    }
    return fields;
}

} // namespace

DataModuleDescription loadDataModuleDescription(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("找不到资源 %1").arg(resourcePath));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Anything other than a JSON object raises, including a parse failure, whose message is
    // included.
    if (!document.isObject())
        throw Error(QStringLiteral("资源 %1 无法读取：%2").arg(resourcePath, parseError.errorString()));
    const QJsonObject root = document.object();

    DataModuleDescription description;
    // A lookup into a missing object gives an undefined value and so an empty string, which the
    // completeness check below rejects.
    description.databaseFile = root[u"ADOConnection1"][u"dataSource"].toString();
    const QJsonObject query = root[u"ADOQuery1"].toObject();
    description.ledgerTable = query[u"tableName"].toString();
    description.ledgerFields = fieldsOf(query[u"fields"].toArray(), resourcePath);
    const QJsonObject users = root[u"ADOTable1"].toObject();
    description.userTable = users[u"tableName"].toString();
    description.userColumns = fieldsOf(users[u"columns"].toArray(), resourcePath);
    // At least one ledger field and at least two user columns are required.
    if (description.databaseFile.isEmpty() || description.ledgerTable.isEmpty()
        || description.ledgerFields.empty() || description.userTable.isEmpty()
        || description.userColumns.size() < 2)
        throw Error(QStringLiteral("资源 %1 不完整").arg(resourcePath));
    return description;
}

} // namespace zarn
