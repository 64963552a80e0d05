#include "app/commandline.h"

#include <QDir>
#include <QString>
#include <QTextStream>

#include <cstring>

namespace zarn {

namespace {

// Where a start from the desktop menu works: the ledger file or the office's
// zarn.ini goes here.
QString ledgerFolder()
{
    return QDir::home().filePath(QStringLiteral("账本"));
}

void printHelp()
{
    QTextStream out(stdout);
    out << QStringLiteral(
               "用法：zarn [--ledger-folder]\n"
               "财务流水管理：入库与销售流水账。在当前文件夹打开账本 zarn.mdb，或 zarn.ini\n"
               "指定的 PostgreSQL 服务器；程序从不创建账本（用 zarn-db init 创建）。\n"
               "\n"
               "  --ledger-folder  在账本文件夹 %1 中工作（从桌面菜单启动即如此；\n"
               "                   文件夹不存在时创建）\n"
               "  --help           显示本说明并退出\n"
               "  --version        显示版本并退出\n")
               .arg(QDir::toNativeSeparators(ledgerFolder()));
}

} // namespace

std::optional<int> handleCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "zarn " << ZARN_VERSION << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ledger-folder") != 0)
            continue;
        // A folder that cannot be made or entered leaves the start where it
        // is; the start-up's error boxes then name the ledger it looked for.
        const QString folder = ledgerFolder();
        if (QDir().mkpath(folder))
            QDir::setCurrent(folder);
    }
    return std::nullopt;
}

} // namespace zarn
