#pragma once

#include "data/import/sourcetable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace zarn {

// What to import and how its columns meet the ledger's.
struct ImportOptions
{
    SourceChoice source;
    // "合同号=Contract,日期=Date": ledger column (name or caption) = file column.
    QString columns;
};

// A value of the file that the ledger refuses, or an amount the file holds
// that differs from the one the ledger computes.
struct ImportProblem
{
    qint64 line = 0;  // the row's number in the file
    QString column;   // the file's column name
    QString value;    // the value as the file holds it
    QString reason;
};

// What an import would do or did.
struct ImportSummary
{
    qint64 rows = 0;       // rows that pass, duplicates included
    qint64 duplicates = 0; // of them: identical to a row the ledger already holds
    qint64 refusedRows = 0;
    std::vector<ImportProblem> refusals; // the first kMaxListedProblems
    std::vector<ImportProblem> warnings; // likewise
    QStringList ignoredColumns;          // file columns that are not the ledger's
    qint64 added = 0;                    // rows written
};

// How an import treats rows identical to rows already there.
enum class Duplicates { Refuse, Skip, Add };

// Called now and then with the share of the file read (0 to 1); returning
// false cancels.
using ImportProgress = std::function<bool(double done)>;

// Brings the rows of a workbook, CSV file or Access table into the ledger.
// Every value goes through its field's text rules as if typed; the amounts
// the ledger computes are compared, not imported. Nothing is written unless
// every row passes: the rows are added in one transaction.
class LedgerImport
{
public:
    // Opens the file and matches its columns; an unreadable file, an
    // unknown column in `options.columns` or a file without any of the
    // ledger's columns raises.
    LedgerImport(const QString &path, const ImportOptions &options, const QString &ledgerLocation);
    ~LedgerImport();

    // Reads every row and checks it without writing.
    ImportSummary check(const ImportProgress &progress = {});
    // Reads every row again and adds them when all pass and the duplicates
    // are allowed for; otherwise writes nothing. Returns what it found, with
    // `added` 0 when nothing was written, or nothing when cancelled.
    std::optional<ImportSummary> write(Duplicates duplicates, const ImportProgress &progress = {});

    QString path() const { return m_path; }
    // The file's column names.
    const QStringList &header() const;

private:
    struct State;
    std::optional<ImportSummary> run(bool writing, Duplicates duplicates, const ImportProgress &progress);

    QString m_path;
    ImportOptions m_options;
    QString m_location;
    std::unique_ptr<State> m_state;
};

// The longest list of refusals or warnings a summary keeps.
inline constexpr int kMaxListedProblems = 1000;

// The summary in a few lines for the user: rows to add, duplicates, refused
// rows with their reasons (the first `listed`), ignored columns.
QString describeImport(const ImportSummary &summary, int listed = 20);

// Writes the refusals as a CSV file (行号, 列, 值, 原因) to correct the file by.
void saveImportProblems(const std::vector<ImportProblem> &problems, const QString &path);

} // namespace zarn
