/*
 * Hashes user-table passwords with libsodium's Argon2 string form, and checks a typed password
 * against either such a hash or stored plain text. The library is initialised once, on first use,
 * by a function-local static; a failed initialisation raises on that call and on every later one.
 */
#include "data/passwordhash.h"

#include "platform/db/errors.h"

#include <sodium.h>

namespace zarn::passwordhash {

namespace {

void initialiseLibrary()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(QStringLiteral("无法初始化密码散列库"));
}

} // namespace

int longestHash()
{
    // STRBYTES counts the terminating zero.
    return crypto_pwhash_STRBYTES - 1;
}

bool isHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

QString hash(const QString &password)
{
    initialiseLibrary();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw Error(QStringLiteral("内存不足，无法计算密码的散列"));
    return QString::fromLatin1(out);
}

bool matches(const QVariant &stored, const QString &typed)
{
    if (stored.isNull())
        return false;
    const QString text = stored.toString();
    // Without an Argon2 prefix the stored text is a plain password and must match exactly.
    if (!isHash(text))
        return text == typed;
    initialiseLibrary();
    // The library reads a zero-terminated text of at most STRBYTES; a longer
    // one is no hash it made.
    if (text.size() >= crypto_pwhash_STRBYTES)
        return false;
    // Only printable ASCII is accepted, so toLatin1 below loses nothing.
    for (const QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    const QByteArray stringForm = text.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(stringForm.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

} // namespace zarn::passwordhash
