// zarn-db user add|passwd|remove|list|hash-all: the clerks' accounts in the
// user table of the ledger the application opens (zarn.mdb in the working
// directory, or the server zarn.ini names; --database to choose). Passwords
// are written as hashes and read from the terminal or standard input, never
// from the command line.
#include "tools/commands.h"

#include "data/passwordhash.h"
#include "platform/db/errors.h"
#include "platform/db/storelocation.h"
#include "tools/passwordprompt.h"
#include "tools/usertable.h"

#include <QTextStream>

namespace zarn::tools {

namespace {

// One stream per process, made on first use, so every result line of the command goes through the
// same buffer.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Error text goes here and results go to out(), so a listing sent elsewhere carries no messages.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Exit code 2 marks a mistake in the arguments, set apart from 1 for a failure while running.
int usage(const QString &problem)
{
    err() << "zarn-db user: " << problem << "\n"
          << "usage: zarn-db user add NAME [--password-stdin] [--database URL_OR_FILE]\n"
          << "       zarn-db user passwd NAME [--password-stdin] [--database URL_OR_FILE]\n"
          << "       zarn-db user remove NAME [--database URL_OR_FILE]\n"
          << "       zarn-db user list [--database URL_OR_FILE]\n"
          << "       zarn-db user hash-all [--database URL_OR_FILE]\n"
          << "  the users of the ledger the application opens (./zarn.mdb or zarn.ini's server);\n"
          << "  a password is asked twice on the terminal without echo, or read as the first\n"
          << "  line of standard input with --password-stdin; never from the command line.\n"
          << "  hash-all replaces every plain password by its hash; the users keep their passwords\n";
    err().flush();
    return 2;
}

int run(const QString &action, const QString &name, bool passwordFromStdin)
{
    // Resolves the store from the default file name, or from what --database gave to
    // setStoreLocationOverride while parsing, which is why parsing happens before run.
    const QString location = storeLocation(QStringLiteral("zarn.mdb"));
    if (action == u"add" || action == u"passwd") {
        // Asked before the store is opened, so that a mistyped password costs no connection.
        const QString stored = passwordhash::hash(readNewPassword(passwordFromStdin));
        auto users = openUserTable(location);
        // add refuses an existing name by throwing, which reaches userCommand's catch.
        if (action == u"add") {
            users->add(name, stored);
            out() << QStringLiteral("已添加用户 %1\n").arg(name);
        } else {
            // A count of 0 means no row has that name; a name held by several rows counts each of
            // them.
            if (users->setPassword(name, stored) == 0)
                throw Error(QStringLiteral("没有用户 %1").arg(name));
            out() << QStringLiteral("已修改用户 %1 的密码\n").arg(name);
        }
        return 0;
    }
    auto users = openUserTable(location);
    if (action == u"remove") {
        if (users->remove(name) == 0)
            throw Error(QStringLiteral("没有用户 %1").arg(name));
        out() << QStringLiteral("已删除用户 %1\n").arg(name);
    } else if (action == u"list") {
        for (const UserTable::User &user : users->users()) {
            // A null password, a stored hash, or anything else, which is taken as plain text.
            const QString kind = user.password.isNull() ? QStringLiteral("无密码")
                : passwordhash::isHash(user.password.toString()) ? QStringLiteral("散列")
                                                                 : QStringLiteral("明文");
            // A row without a name still shows, as (Null), so every row of the table appears.
            out() << (user.name.isNull() ? QStringLiteral("(Null)") : user.name.toString()) << '\t' << kind << '\n';
        }
    } else {
        // The replacement answers a null QString for a password already hashed, which
        // replacePasswords skips and does not count; a second run therefore reports 0.
        const int replaced = users->replacePasswords([](const QString &stored) {
            return passwordhash::isHash(stored) ? QString() : passwordhash::hash(stored);
        });
        out() << QStringLiteral("已把 %1 个明文密码换成散列\n").arg(replaced);
    }
    return 0;
}

} // namespace

int userCommand(QStringList args)
{
    if (args.isEmpty())
        return usage(QStringLiteral("no action given"));
    // The action comes first; options and the name may follow in any order.
    const QString action = args.takeFirst();
    const bool takesName = action == u"add" || action == u"passwd" || action == u"remove";
    if (!takesName && action != u"list" && action != u"hash-all")
        return usage(QStringLiteral("unknown action '%1'").arg(action));
    QString name;
    bool passwordFromStdin = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--database") {
            if (args.isEmpty())
                return usage(QStringLiteral("--database needs a value"));
            // Applies at once, before run asks for the location; a later --database replaces an
            // earlier one.
            setStoreLocationOverride(args.takeFirst());
        } else if (arg == u"--password-stdin" && (action == u"add" || action == u"passwd")) {
            passwordFromStdin = true;
        } else if (takesName && name.isNull() && !arg.startsWith(u'-')) {
            name = arg;
        } else {
            // Not shown: it may be a password typed where it does not belong.
            return usage(QStringLiteral("unexpected argument (a password is never taken from the command line)"));
        }
    }
    // Catches a name never given or given empty.
    if (takesName && name.isEmpty())
        return usage(QStringLiteral("no NAME given"));
    try {
        return run(action, name, passwordFromStdin);
    } catch (const Error &error) {
        // Whatever was already printed is flushed first, so the error follows it in order on a
        // shared terminal.
        out().flush();
        err() << "zarn-db: " << error.message() << "\n";
        // Only Error is caught here; it ends the command with exit code 1.
        return 1;
    }
}

} // namespace zarn::tools
