// zarn-db import FILE [--sheet NAME] [--table NAME] [--columns MAP]
// [--skip-duplicates|--add-duplicates] [--database URL_OR_FILE]: brings the
// rows of a workbook, CSV file or Access table into the ledger the
// application opens (a new ledger file when the file named is not there),
// every value checked by its field's rules; writes nothing unless every row
// passes.
#include "tools/commands.h"

#include "data/dmdescription.h"
#include "data/import/ledgerimport.h"
#include "platform/db/errors.h"
#include "platform/db/storelocation.h"
#include "data/ledgerfile/ledgersink.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <optional>

namespace zarn::tools {

namespace {

// A new ledger file, removed again unless kept.
class PendingLedger
{
public:
    explicit PendingLedger(const QString &path)
        : m_path(path)
    {
        createLedger(path);
    }
    ~PendingLedger()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    PendingLedger(const PendingLedger &) = delete;
    PendingLedger &operator=(const PendingLedger &) = delete;
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage(const QString &problem)
{
    err() << "zarn-db import: " << problem << "\n"
          << "usage: zarn-db import FILE [--sheet NAME] [--table NAME] [--columns MAP]\n"
          << "                      [--skip-duplicates | --add-duplicates] [--database URL_OR_FILE]\n"
          << "  FILE               .xlsx, .xls, .csv, .mdb or .accdb\n"
          << "  --sheet NAME       the workbook's sheet (default: the first)\n"
          << "  --table NAME       the Access file's table (default: xmb)\n"
          << "  --columns MAP      ledger column = file column, e.g. '合同号=Contract,日期=Date'\n"
          << "  --skip-duplicates  leave out rows identical to rows already there\n"
          << "  --add-duplicates   add them all the same\n";
    err().flush();
    return 2;
}

} // namespace

int importCommand(QStringList args)
{
    QString file;
    ImportOptions options;
    Duplicates duplicates = Duplicates::Refuse;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--sheet" || arg == u"--table" || arg == u"--columns" || arg == u"--database") {
            if (args.isEmpty())
                return usage(arg + QStringLiteral(" needs a value"));
            const QString value = args.takeFirst();
            if (arg == u"--sheet")
                options.source.sheet = value;
            else if (arg == u"--table")
                options.source.table = value;
            else if (arg == u"--columns")
                options.columns = value;
            else
                setStoreLocationOverride(value);
        } else if (arg == u"--skip-duplicates") {
            duplicates = Duplicates::Skip;
        } else if (arg == u"--add-duplicates") {
            duplicates = Duplicates::Add;
        } else if (arg.startsWith(u'-') || !file.isEmpty()) {
            return usage(QStringLiteral("unexpected argument '%1'").arg(arg));
        } else {
            file = arg;
        }
    }
    if (file.isEmpty())
        return usage(QStringLiteral("no FILE given"));

    try {
        const QString location = storeLocation(loadDataModuleDescription().databaseFile);
        // A ledger file that is not there yet is made for the import, and
        // goes again unless the import wrote to it.
        std::optional<PendingLedger> created;
        if (!isServerLocation(location) && !QFileInfo::exists(location))
            created.emplace(location);
        LedgerImport import(file, options, location);
        const ImportSummary summary = *import.write(duplicates);
        if (created && summary.added > 0)
            created->keep();
        err() << describeImport(summary) << "\n";
        if (summary.refusedRows > 0) {
            err() << "zarn-db: 没有导入任何行\n";
            return 1;
        }
        if (summary.added == 0 && summary.duplicates > 0 && duplicates == Duplicates::Refuse) {
            err() << "zarn-db: 没有导入任何行：有相同的行，用 --skip-duplicates 跳过它们，或用 --add-duplicates 照样导入\n";
            return 1;
        }
        err() << "已导入 " << summary.added << " 行 -> " << displayedLocation(location) << "\n";
        return 0;
    } catch (const Error &error) {
        err() << "zarn-db: " << error.message() << "\n";
        return 1;
    }
}

} // namespace zarn::tools
