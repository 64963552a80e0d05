/*
 * Splits a server connection string into a libpq key=value form without the password, plus the
 * password itself. It also overwrites that connection string in this process's argv with its
 * displayed form.
 */
#include "tools/passwordhandover.h"

#include "platform/db/storelocation.h"

#include <cstring>
#include <libpq-fe.h>

namespace zarn::tools {

namespace {

// A value of a libpq key=value string, quoted.
QString quotedValue(const char *value)
{
    QString text = QString::fromUtf8(value);
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + text + u'\'';
}

} // namespace

PasswordHandover withoutPassword(const QString &location)
{
    if (!isServerLocation(location))
        return {location, {}};
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(location.toUtf8().constData(), &error);
    // The parse message is freed unread; if parsing fails, the location is handed back as it was.
    PQfreemem(error);
    if (!options)
        return {location, {}};
    PasswordHandover handover;
    QStringList settings;
    // The option array ends at an entry with a null keyword, and options without a value are left
    // out.
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::strcmp(option->keyword, "password") == 0)
            handover.password = option->val;
        else
            settings << QString::fromUtf8(option->keyword) + u'=' + quotedValue(option->val);
    }
    PQconninfoFree(options);
    // Without a password, the original text is returned rather than the rebuilt one.
    if (handover.password.isEmpty())
        return {location, {}};
    handover.location = settings.join(u' ');
    return handover;
}

void hidePasswordInArguments(int argc, char **argv, const QString &location)
{
    if (withoutPassword(location).password.isEmpty())
        return;
    const QByteArray given = location.toLocal8Bit();
    const QByteArray shown = displayedLocation(location).toLocal8Bit();
    for (int i = 1; i < argc; ++i) {
        const size_t length = std::strlen(argv[i]);
        // Only arguments whose bytes equal the whole location in the local 8-bit encoding are
        // rewritten.
        if (QByteArray(argv[i], qsizetype(length)) != given)
            continue;
        // The shown form is never longer than the given one but for a very
        // short password; then nothing of it is kept.
        if (size_t(shown.size()) <= length) {
            std::memcpy(argv[i], shown.constData(), size_t(shown.size()));
            // Padding with spaces keeps the argument's length unchanged.
            std::memset(argv[i] + shown.size(), ' ', length - size_t(shown.size()));
        } else {
            std::memset(argv[i], 'x', length);
        }
    }
}

} // namespace zarn::tools
