// zarn-db check [FILE]: runs the engine's integrity check on FILE (the
// zarn.mdb of the working directory when none is given) and says what it
// found: exit code 0 when the file is sound and holds the ledger and the user
// table, 1 otherwise.
#include "tools/commands.h"

#include "data/dmdescription.h"
#include "platform/db/errors.h"
#include "platform/db/sqlitefile.h"

#include <QDir>
#include <QTextStream>
#include <sqlite3.h>

namespace zarn::tools {

namespace {

// Problems listed at most; the engine may find thousands in a ruined file.
constexpr int kProblemsShown = 10;

} // namespace

int checkCommand(QStringList args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(u'-'))) {
        err << "zarn-db check: one FILE at most\nusage: zarn-db check [FILE]\n";
        return 2;
    }
    QString path;
    try {
        const DataModuleDescription description = loadDataModuleDescription();
        const QString &ledger = description.ledgerTable;
        const QString &users = description.userTable;
        path = args.isEmpty() ? description.databaseFile : args.first();
        const SqliteFile file = openSqliteFile(path, SqliteAccess::ReadOnly);
        QStringList problems;
        try {
            problems = queryTexts(file.get(), QStringLiteral("pragma integrity_check"));
        } catch (const ProviderError &error) {
            // A file too damaged to be checked at all.
            const int code = sqlite3_errcode(file.get());
            if (code == SQLITE_NOTADB)
                throw Error(QStringLiteral("%1 不是可识别的数据库文件").arg(path));
            out << path << " 已损坏：文件结构损坏，完整性检查无法进行（数据库引擎报告：" << error.message() << "）\n";
            return 1;
        }
        if (problems != QStringList{QStringLiteral("ok")}) {
            out << path << " 已损坏：完整性检查发现 " << problems.size() << " 处问题";
            out << (problems.size() > kProblemsShown ? QStringLiteral("，前 %1 处：").arg(kProblemsShown)
                                                     : QStringLiteral("："))
                << "\n";
            for (const QString &problem : problems.mid(0, kProblemsShown))
                out << "  " << problem << "\n";
            return 1;
        }
        QStringList missing;
        if (!hasTable(file.get(), ledger))
            missing << QStringLiteral("账簿表 %1").arg(ledger);
        if (!hasTable(file.get(), users))
            missing << QStringLiteral("用户表 %1").arg(users);
        if (!missing.isEmpty()) {
            out << path << " 完整性检查未发现问题，但缺少" << missing.join(u'和') << "，程序无法使用它。\n";
            return 1;
        }
        out << path << " 完好：完整性检查未发现问题；账簿 " << ledger << " 有 " << countRows(file.get(), ledger)
            << " 行，用户表 " << users << " 有 " << countRows(file.get(), users) << " 个用户。\n";
        return 0;
    } catch (const Error &error) {
        out.flush();
        err << "zarn-db check: " << error.message() << "\n";
        return 1;
    }
}

} // namespace zarn::tools
