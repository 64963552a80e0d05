// zarn-db: creates the ledger database that the application opens but never
// creates or alters, on a file or a PostgreSQL server; copies, exports, backs
// up and checks it.
//   zarn-db init FILE|URL [--demo] [--rows N [--seed S]] [--user NAME [--password-stdin]]
//   zarn-db copy FROM TO
//   zarn-db export FILE.xlsx|FILE.csv [--database URL_OR_FILE] [--contract TEXT]
//   zarn-db backup DEST
//   zarn-db check [FILE]
//   zarn-db user add|passwd|remove|list|hash-all …
//   zarn-db import FILE [--sheet NAME] [--table NAME] [--columns MAP] [--skip-duplicates]
#include "data/passwordhash.h"
#include "platform/db/errors.h"
#include "platform/db/storelocation.h"
#include "tools/commands.h"
#include "tools/copycommand.h"
#include "data/ledgerfile/ledgerfile.h"
#include "tools/programinfo.h"
#include "tools/passwordprompt.h"
#include "tools/servergrants.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

// Error stream made on first use and shared by usage and progress output.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Writes to whichever stream it is given, so the same text can go to standard error after a
// mistake or to another stream the caller chooses.
void printUsage(QTextStream &out)
{
    out << "usage: zarn-db init FILE [--demo] [--rows N [--seed S]] [--user NAME [--password-stdin]]\n"
          << "       zarn-db copy FROM TO\n"
          << "  init FILE   create FILE with the tables xmb and new (never overwrites);\n"
          << "              FILE may be a PostgreSQL connection string (postgresql://…),\n"
          << "              also given as --database URL_OR_FILE\n"
          << "  copy        copy a ledger and its users between files and servers\n"
          << "  --demo      add two users and a few dozen ledger rows\n"
          << "  --rows N    add N deterministic synthetic rows (for benchmarks)\n"
          << "  --seed S    seed of the synthetic rows (default 1)\n"
          << "  --user NAME add a user; the password is asked twice on the terminal, or read\n"
          << "              from standard input with --password-stdin\n"
          << "       zarn-db export FILE.xlsx|FILE.csv [--database URL_OR_FILE] [--contract TEXT]\n"
          << "       zarn-db backup DEST\n"
          << "       zarn-db check [FILE]\n"
          << "       zarn-db import FILE [--sheet NAME] [--table NAME] [--columns MAP] [--skip-duplicates]\n"
          << "  export      the ledger the application opens (./zarn.mdb or zarn.ini's server),\n"
          << "              or one contract's rows, as a spreadsheet\n"
          << "  backup      a checked copy of ./zarn.mdb, safe while the application writes\n"
          << "  check       the integrity check of FILE (default ./zarn.mdb)\n"
          << "  import      rows of a workbook, CSV file or Access table into the ledger, all or none\n"
          << "       zarn-db user add|passwd|remove|list|hash-all  (zarn-db user for more)\n"
          << "  --help      show this text;  --version  show the version\n";
    out.flush();
}

// Names the problem, repeats the usage and returns 2, the code for a mistake in the arguments.
int usage(const QString &problem)
{
    err() << "zarn-db: " << problem << "\n";
    printUsage(err());
    return 2;
}

// "\r" returns to the start of the line so each count overwrites the last; the line ends once
// written reaches total, as at 1000 / 1000 rows.
void showProgress(qint64 written, qint64 total)
{
    err() << "\r" << written << " / " << total << " rows";
    if (written == total)
        err() << "\n";
    err().flush();
}

} // namespace

int main(int argc, char **argv)
{
    // When it yields an exit code the run ends with it, before any Qt application is made.
    if (const auto exitCode = zarn::tools::answerInfoOption(argc, argv, "zarn-db", printUsage))
        return *exitCode;
    QCoreApplication app(argc, argv);
    // Drops the program's own name.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    // Every command but init parses its remaining arguments itself.
    if (command == u"copy")
        return zarn::runCopyCommand(args);
    if (command == u"export")
        return zarn::tools::exportCommand(args);
    if (command == u"backup")
        return zarn::tools::backupCommand(args);
    if (command == u"check")
        return zarn::tools::checkCommand(args);
    if (command == u"user")
        return zarn::tools::userCommand(args);
    if (command == u"import")
        return zarn::tools::importCommand(args);
    if (command != u"init")
        return usage(QStringLiteral("unknown command"));
    QString file;
    bool demo = false;
    // Zero rows means no synthetic rows are added; the seed defaults to 1, as the usage text says.
    qint64 rows = 0;
    quint64 seed = 1;
    bool seedGiven = false;
    QString user;
    bool passwordFromStdin = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--demo") {
            demo = true;
        } else if (arg == u"--database") {
            // --database and a bare FILE fill the same place: a missing value, or a second value
            // given either way, is refused.
            if (args.isEmpty() || !file.isEmpty())
                return usage(QStringLiteral("--database needs one URL_OR_FILE"));
            file = args.takeFirst();
        } else if (arg == u"--user") {
            // A missing, empty or repeated NAME is refused.
            if (args.isEmpty() || args.first().isEmpty() || !user.isEmpty())
                return usage(QStringLiteral("--user needs one NAME"));
            user = args.takeFirst();
        } else if (arg == u"--password-stdin") {
            // Accepted anywhere; whether a --user goes with it is checked after the loop.
            passwordFromStdin = true;
        } else if (arg == u"--rows" || arg == u"--seed") {
            if (args.isEmpty())
                return usage(arg + QStringLiteral(" needs a number"));
            bool ok = false;
            const qlonglong value = args.takeFirst().toLongLong(&ok);
            // Negative values are refused before the seed is cast to quint64, so no value wraps
            // round.
            if (!ok || value < 0)
                return usage(arg + QStringLiteral(" needs a whole number of at least 0"));
            if (arg == u"--rows") {
                rows = value;
            } else {
                seed = quint64(value);
                seedGiven = true;
            }
        } else if (arg.startsWith(u'-') || !file.isEmpty()) {
            return usage(QStringLiteral("unexpected argument '%1'").arg(arg));
        } else {
            file = arg;
        }
    }
    // FILE is needed whether it was given bare or by --database.
    if (file.isEmpty())
        return usage(QStringLiteral("no FILE given"));
    // A seed alone would have no rows to shape.
    if (seedGiven && rows == 0)
        return usage(QStringLiteral("--seed goes with --rows"));
    if (passwordFromStdin && user.isEmpty())
        return usage(QStringLiteral("--password-stdin goes with --user"));
    try {
        // Asked first: a mistyped password leaves no ledger behind.
        const QString password = user.isEmpty() ? QString() : zarn::passwordhash::hash(zarn::tools::readNewPassword(passwordFromStdin));
        // Each requested addition is made through the value create passes in: demo data first,
        // then synthetic rows reporting through showProgress, then the user with the hashed
        // password.
        zarn::ledgerfile::create(file, [&](const QString &building) {
            if (demo)
                zarn::ledgerfile::addDemoData(building);
            if (rows > 0)
                zarn::ledgerfile::addSyntheticRows(building, rows, seed, showProgress);
            if (!user.isEmpty())
                zarn::ledgerfile::addUser(building, user, password);
        });
        // Only for a server ledger, the grant advice goes to standard output once the ledger has
        // been made.
        if (zarn::isServerLocation(file))
            QTextStream(stdout) << zarn::tools::clerkGrantAdvice();
    } catch (const zarn::Error &error) {
        // Only Error is caught; its message goes to standard error with exit code 1.
        err() << "zarn-db: " << error.message() << "\n";
        return 1;
    }
    return 0;
}
