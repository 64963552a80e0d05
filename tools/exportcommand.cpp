// zarn-db export FILE.xlsx|FILE.csv [--database URL_OR_FILE] [--contract TEXT]:
// the ledger the application opens (zarn.mdb in the working directory, or the
// server zarn.ini names), or one contract's rows as the search finds them, as
// a spreadsheet with the grids' columns and then the stored columns no page
// shows. The rows go from the database to the file one at a time; progress,
// and the rows whose texts had to be cut, go to standard error.
#include "tools/commands.h"

#include "data/dmdescription.h"
#include "data/ledgerexport.h"
#include "data/ledgerfields.h"
#include "data/ledgerqueries.h"
#include "data/ledgerschema.h"
#include "platform/db/connection.h"
#include "platform/db/errors.h"
#include "platform/db/pendingfile.h"
#include "platform/db/querydataset.h"
#include "platform/db/storelocation.h"

#include <QFileInfo>
#include <QTextStream>

namespace zarn::tools {

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage(const QString &problem)
{
    err() << "zarn-db export: " << problem << "\n"
          << "usage: zarn-db export FILE.xlsx|FILE.csv [--database URL_OR_FILE] [--contract TEXT]\n";
    err().flush();
    return 2;
}

// Rows between two progress lines.
constexpr qint64 kProgressRows = 100000;

} // namespace

int exportCommand(QStringList args)
{
    QString file;
    QString contract;
    bool byContract = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--contract") {
            if (args.isEmpty())
                return usage(QStringLiteral("--contract needs a value"));
            contract = args.takeFirst();
            byContract = true;
        } else if (arg == u"--database") {
            if (args.isEmpty())
                return usage(QStringLiteral("--database needs a value"));
            setStoreLocationOverride(args.takeFirst());
        } else if (arg.startsWith(u'-') || !file.isEmpty()) {
            return usage(QStringLiteral("unexpected argument '%1'").arg(arg));
        } else {
            file = arg;
        }
    }
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix != u"xlsx" && suffix != u"csv")
        return usage(QStringLiteral("FILE must end in .xlsx or .csv"));

    try {
        const DataModuleDescription description = loadDataModuleDescription();
        refuseLedgerAsTarget(file, storeLocation(description.databaseFile));
        Connection connection(QStringLiteral("ADOConnection1"), description.databaseFile, nullptr);
        QueryDataset view(QStringLiteral("ADOQuery1"), &connection, description.ledgerFields, nullptr);
        const LedgerCalculation calculation(view);
        view.setCalcHandler([&calculation] { calculation(); });
        view.setSelection(Selection{description.ledgerTable, {}, {}});
        if (byContract)
            setSearchStatement(&view, LedgerSchema(SqlDialect::Sqlite, description).contractColumn(), contract);

        qint64 shown = 0;
        const ExportResult result = exportLedgerStatement(view, ledgerGridColumns(view), file, [&](qint64 written, qint64) {
            if (written - shown >= kProgressRows) {
                shown = written;
                err() << "\r" << written << " 行";
                err().flush();
            }
            return true;
        });
        err() << "\r" << result.rows << " 行 -> " << file << "\n";
        if (!result.cutRows.empty())
            err() << cutRowsMessage(result.cutRows) << "\n";
        return 0;
    } catch (const Error &error) {
        err() << "zarn-db: " << error.message() << "\n";
        return 1;
    }
}

} // namespace zarn::tools
