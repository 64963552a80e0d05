// zarn-db backup DEST: copies the zarn.mdb of the working directory to DEST
// while the application may be writing to it, through the engine's online
// backup. The copy is built beside DEST, checked (integrity check, ledger row
// count) and only then given its name, with the original's permissions; an
// existing DEST (or a link of that name) is never replaced.
#include "tools/commands.h"

#include "data/dmdescription.h"
#include "platform/db/errors.h"
#include "platform/db/pendingfile.h"
#include "platform/db/sqlitefile.h"

#include <QDir>
#include <QTextStream>

namespace zarn::tools {

namespace {

QTextStream &out(FILE *stream)
{
    static QTextStream errStream(stderr);
    static QTextStream outStream(stdout);
    return stream == stderr ? errStream : outStream;
}

int usage(const QString &problem)
{
    out(stderr) << "zarn-db backup: " << problem << "\n"
                << "usage: zarn-db backup DEST\n";
    out(stderr).flush();
    return 2;
}

// Copies `source` into `copy` as one snapshot and returns the rows of its
// ledger table `ledger` in that snapshot.
qint64 copySnapshot(sqlite3 *source, sqlite3 *copy, const QString &ledger)
{
    qint64 rows = 0;
    copySqliteSnapshot(source, copy, [&] { rows = countRows(source, ledger); });
    return rows;
}

} // namespace

int backupCommand(QStringList args)
{
    if (args.size() != 1 || args.first().startsWith(u'-'))
        return usage(args.isEmpty() ? QStringLiteral("no DEST given") : QStringLiteral("one DEST, nothing else"));
    const QString destination = args.first();
    try {
        const DataModuleDescription description = loadDataModuleDescription();
        const QString sourcePath = QDir::current().absoluteFilePath(description.databaseFile);
        refuseLedgerAsTarget(destination, sourcePath);
        if (nameTaken(destination))
            throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(destination));
        const SqliteFile source = openSqliteFile(sourcePath, SqliteAccess::ReadOnly);

        PendingFile pending(destination);
        pending.takePermissionsOf(sourcePath);
        qint64 rows = 0;
        {
            const SqliteFile copy = openSqliteFile(pending.path(), SqliteAccess::ReadWrite);
            rows = copySnapshot(source.get(), copy.get(), description.ledgerTable);
        }
        {
            // Read back what reached the disk, through a connection of its own.
            const SqliteFile copy = openSqliteFile(pending.path(), SqliteAccess::ReadOnly);
            const QStringList problems = queryTexts(copy.get(), QStringLiteral("pragma integrity_check"));
            if (problems != QStringList{QStringLiteral("ok")})
                throw Error(QStringLiteral("副本未通过完整性检查：%1").arg(problems.join(u'；')));
            const qint64 copied = countRows(copy.get(), description.ledgerTable);
            if (copied != rows)
                throw Error(QStringLiteral("副本的账簿有 %1 行，原文件有 %2 行").arg(copied).arg(rows));
        }
        pending.commitNew();
        out(stdout) << "已备份到 " << destination << "：账簿 " << rows << " 行，完整性检查通过。\n";
        return 0;
    } catch (const Error &error) {
        out(stderr) << "zarn-db: 备份到 " << destination << " 失败：" << error.message() << "\n";
        return 1;
    }
}

} // namespace zarn::tools
