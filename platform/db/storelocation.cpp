#include "platform/db/storelocation.h"

#include "platform/db/errors.h"
#include "platform/db/pgstore.h"
#include "platform/db/sqlitestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <libpq-fe.h>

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
    if (location.startsWith(QStringLiteral("postgresql://")) || location.startsWith(QStringLiteral("postgres://")))
        return true;
    if (!location.contains(u'='))
        return false;
    // key=value with libpq's own keywords; any other text names a file
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(location.toUtf8().constData(), &error);
    const bool parsed = options != nullptr;
    PQfreemem(error);
    PQconninfoFree(options);
    return parsed;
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
    if (!QFileInfo::exists(ini))
        return defaultFile;
    // A zarn.ini is there to name the server: one that names none is a
    // mistake, and opening the file ledger instead would have a clerk type
    // into a private file unnoticed.
    auto unreadable = [&ini](const QString &reason) {
        return SettingsError(
            QStringLiteral("无法读取配置文件 %1：%2").arg(QDir::toNativeSeparators(ini), reason));
    };
    if (!QFileInfo(ini).isFile())
        throw unreadable(QStringLiteral("它不是文件"));
    QFile file(ini);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(QStringLiteral("无法打开文件"));
    // The settings leave out a section without keys; the text has it.
    static const QRegularExpression sectionLine(QStringLiteral("^\\s*\\[database\\]\\s*$"),
                                                QRegularExpression::MultilineOption);
    const bool hasSection = QString::fromUtf8(file.readAll()).contains(sectionLine);
    file.close();
    const QSettings settings(ini, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw unreadable(QStringLiteral("格式错误"));
    if (!hasSection && !settings.childGroups().contains(QStringLiteral("database")))
        throw unreadable(QStringLiteral("缺少 [database] 节"));
    const QString url = settings.value(QStringLiteral("database/url")).toString().trimmed();
    if (url.isEmpty())
        throw unreadable(QStringLiteral("[database] 节中的 url 为空"));
    return url;
}

void checkStoreSettings()
{
    storeLocation(QString());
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
