#include "platform/db/storelocation.h"

#include "platform/db/pgstore.h"
#include "platform/db/sqlitestore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace zarn {

namespace {

QString &locationOverride()
{
    static QString location;
    return location;
}

} // namespace

bool isServerLocation(const QString &location)
{
    static const QRegularExpression keyValue(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return location.startsWith(QStringLiteral("postgresql://")) || location.startsWith(QStringLiteral("postgres://"))
        || keyValue.match(location).hasMatch();
}

void setStoreLocationOverride(const QString &location)
{
    locationOverride() = location;
}

QString storeLocation(const QString &defaultFile)
{
    if (!locationOverride().isEmpty())
        return locationOverride();
    const QString ini = QDir::current().absoluteFilePath(QStringLiteral("zarn.ini"));
    if (QFileInfo(ini).isFile()) {
        const QSettings settings(ini, QSettings::IniFormat);
        const QString url = settings.value(QStringLiteral("database/url")).toString().trimmed();
        if (!url.isEmpty())
            return url;
    }
    return defaultFile;
}

QString displayedLocation(const QString &location)
{
    if (!isServerLocation(location))
        return location;
    QString shown = location;
    // postgresql://user:secret@host -> postgresql://user@host
    static const QRegularExpression uriPassword(QStringLiteral("^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@"));
    shown.replace(uriPassword, QStringLiteral("\\1@"));
    // password=secret, password='se cret', ?password=secret&...
    static const QRegularExpression keyPassword(
        QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|[^\\s&]*)"),
        QRegularExpression::CaseInsensitiveOption);
    shown.replace(keyPassword, QStringLiteral("\\1***"));
    return shown;
}

std::unique_ptr<StoreAccess> openStore(const QString &location)
{
    if (isServerLocation(location))
        return std::make_unique<PgStore>(location);
    return std::make_unique<SqliteStore>(location);
}

} // namespace zarn
