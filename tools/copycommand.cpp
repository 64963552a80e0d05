// zarn-db copy FROM TO: a ledger and its users from one store to another.
#include "tools/copycommand.h"

#include "platform/db/errors.h"
#include "platform/db/storelocation.h"
#include "data/ledgerfile/ledgercopy.h"
#include "tools/servergrants.h"

#include <QTextStream>

namespace zarn {

// Expects exactly two positional arguments, FROM then TO. Any other count, or either argument
// starting with a dash, prints usage and returns 2 without touching either store.
int runCopyCommand(QStringList args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2 || args[0].startsWith(u'-') || args[1].startsWith(u'-')) {
        err << "zarn-db: copy needs FROM and TO\n"
            << "usage: zarn-db copy FROM TO\n"
            << "  FROM, TO  a ledger file or a PostgreSQL connection string (postgresql://…)\n"
            << "  copies the ledger and its users; refuses a TO that already has a ledger;\n"
            << "  checks the row counts and the sums of every numeric column afterwards\n";
        return 2;
    }
    try {
        // ledgercopy::copy performs the whole transfer, and any Error it throws lands in the
        // handler below; its summary supplies the ledger row and user counts reported next.
        const ledgercopy::Summary summary = ledgercopy::copy(args[0], args[1]);
        out << "已复制到 " << displayedLocation(args[1]) << "：账簿 " << summary.rows << " 行，用户 "
            << summary.users << " 个，行数与合计已核对。\n";
        // Only a server TO gets the clerk grant advice appended after the success line.
        if (isServerLocation(args[1]))
            out << tools::clerkGrantAdvice();
    } catch (const Error &error) {
        // TO is shown through displayedLocation here, as on success.
        err << "zarn-db: 复制到 " << displayedLocation(args[1]) << " 失败：" << error.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace zarn
