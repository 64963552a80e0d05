/*
 * Imports the rows of a source table into the ledger. The same file is read twice: check() runs
 * without writing, to count rows, refusals, duplicates and amount warnings, and write() runs again
 * and sends rows to a LedgerSink. The sink is committed only when no row was refused and, under
 * Duplicates::Refuse, no duplicate was found. The constructor reads the header, maps file columns
 * to ledger fields and keeps a sorted hash of every row the ledger holds; run() looks up each file
 * row's hash in that list. Computed amount columns are never stored: they are recomputed from the
 * stored inputs and compared with the file's values only to raise warnings.
 */
#include "data/import/ledgerimport.h"

#include "data/dmdescription.h"
#include "data/ledgercalc.h"
#include "data/ledgerschema.h"
#include "platform/db/connection.h"
#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/fieldtext.h"
#include "platform/db/pendingfile.h"
#include "platform/db/querydataset.h"
#include "data/ledgerfile/ledgersink.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zarn {

namespace {

// Rows between two progress reports.
constexpr qint64 kProgressRows = 1024;
// A computed amount may differ from the file's by rounding, not by a fen.
constexpr double kAmountTolerance = 0.01 + 1e-9;

// A number as a text the field's rules read in the user's locale.
QString numberText(double value, const QLocale &locale)
{
    // The group separator is left out so that the field's locale rules see a plain number. Up to
    // 15 significant digits are kept, so 1234.5 in a locale with a decimal comma becomes "1234,5".
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 15);
}

// The value as the file holds it, for the lists of problems.
QString cellText(const SourceCell &cell)
{
    switch (cell.kind) {
    case SourceCell::Kind::Empty:
        return {};
    case SourceCell::Kind::Number:
        return QString::number(cell.number, 'g', 15);
    case SourceCell::Kind::Boolean:
        return cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case SourceCell::Kind::Date:
        return fieldtext::dateToStorageText(cell.dateKey);
    case SourceCell::Kind::Text:
    case SourceCell::Kind::Formula:
        break;
    }
    return cell.text;
}

// Each column enters the hash together with its index, so the same value in different columns
// hashes differently; a null enters as -1. Two rows count as equal exactly when their hashes are
// equal.
quint64 rowHash(const Row &row, const FieldDefs &columns)
{
    size_t hash = 0x5a41524e;
    for (int i = 0; i < int(columns.size()); ++i) {
        if (row.isNull(i))
            hash = qHashMulti(hash, i, -1);
        else if (columns[size_t(i)].type == FieldType::Text)
            hash = qHashMulti(hash, i, row.texts[size_t(i)]);
        else
            hash = qHashMulti(hash, i, row.numbers[size_t(i)]);
    }
    return hash;
}

} // namespace

// Everything the constructor prepares and every run() reads: the ledger's schema and connection,
// the column mapping and the hashes of the ledger's rows.
struct LedgerImport::State
{
    DataModuleDescription description = loadDataModuleDescription();
    LedgerSchema schema{SqlDialect::Sqlite, description};
    Connection connection{QStringLiteral("import"), description.databaseFile, nullptr};
    QueryDataset view{schema.ledgerTable(), &connection, schema.ledgerColumns(), nullptr};
    QStringList header;
    // Indexes follow the file's header; the values are positions in schema.ledgerColumns().
    std::vector<int> storedOfColumn;   // file column -> stored column, -1 when not
    std::vector<int> computedOfColumn; // file column -> ledger field of a computed amount, -1 when not
    QStringList ignored;
    // The hashes of the rows the ledger holds, sorted: memory follows the
    // ledger, not the file.
    std::vector<quint64> ledgerRows;

    // How many rows of the ledger have this hash.
    qint64 ledgerCount(quint64 hash) const
    {
        // Equal hashes sit next to each other in the sorted list, so the width of this range is
        // their count.
        const auto [first, last] = std::equal_range(ledgerRows.begin(), ledgerRows.end(), hash);
        return last - first;
    }

    // The ledger field a file's column name or --columns entry names: a
    // column name, else a caption the grids show, else any caption.
    int ledgerField(const QString &name) const
    {
        const FieldDefs &fields = description.ledgerFields;
        // Every name match across all fields is tried before any caption match, and within one
        // pass the earliest field wins.
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < int(fields.size()); ++i) {
                const FieldDef &def = fields[size_t(i)];
                if ((pass == 0 && def.name == name) || (pass == 1 && def.visible && def.label == name)
                    || (pass == 2 && def.label == name))
                    return i;
            }
        return -1;
    }

    int storedIndex(int ledgerField) const
    {
        const QString &name = description.ledgerFields[size_t(ledgerField)].name;
        const FieldDefs &stored = schema.ledgerColumns();
        for (int i = 0; i < int(stored.size()); ++i)
            if (stored[size_t(i)].name == name)
                return i;
        return -1;
    }

    void match(const QString &columnMap)
    {
        const int count = int(header.size());
        std::vector<int> fieldOfColumn(size_t(count), -1);
        std::vector<bool> explicitColumn(size_t(count), false);
        std::vector<bool> taken(description.ledgerFields.size(), false);
        // An entry such as "合同号=Contract" maps the file column Contract to the ledger field 合同号.
        // Empty entries are skipped, and an entry with no '=' or an unknown ledger name raises.
        for (const QString &entry : columnMap.split(u',', Qt::SkipEmptyParts)) {
            const qsizetype equals = entry.indexOf(u'=');
            const QString ledgerName = entry.left(equals).trimmed();
            const QString fileName = equals < 0 ? QString() : entry.mid(equals + 1).trimmed();
            const int field = ledgerField(ledgerName);
            if (equals < 0 || field < 0)
                throw Error(QStringLiteral("列的对应 '%1' 不对：应写成 账本的列=文件的列，如 合同号=Contract")
                                .arg(entry.trimmed()));
            // Matches the file's column name exactly; when two columns share that name, the first
            // one is used.
            const qsizetype column = header.indexOf(fileName);
            if (column < 0)
                throw Error(QStringLiteral("文件中没有列 '%1'（有：%2）").arg(fileName, header.join(u'、')));
            // A later entry for the same file column replaces an earlier one. Two entries that
            // name the same field both keep it, because taken only blocks the automatic matching
            // below.
            fieldOfColumn[size_t(column)] = field;
            explicitColumn[size_t(column)] = true;
            taken[size_t(field)] = true;
        }
        // Automatic matching: the first column that takes a field keeps it, and later columns with
        // the same name go to the ignored list. Columns with an empty caption are left out of that
        // list.
        for (int column = 0; column < count; ++column) {
            if (explicitColumn[size_t(column)])
                continue;
            const int field = ledgerField(header[column]);
            if (field >= 0 && !taken[size_t(field)]) {
                fieldOfColumn[size_t(column)] = field;
                taken[size_t(field)] = true;
            } else if (!header[column].isEmpty()) {
                ignored << header[column];
            }
        }
        // Mapped columns are split into stored values, which are written, and computed amounts,
        // which are only checked.
        storedOfColumn.assign(size_t(count), -1);
        computedOfColumn.assign(size_t(count), -1);
        bool anyStored = false;
        for (int column = 0; column < count; ++column) {
            const int field = fieldOfColumn[size_t(column)];
            if (field < 0)
                continue;
            if (description.ledgerFields[size_t(field)].calculated) {
                computedOfColumn[size_t(column)] = field;
            } else {
                storedOfColumn[size_t(column)] = storedIndex(field);
                anyStored = true;
            }
        }
        // A file that supplies only computed amounts would import nothing, so at least one stored
        // column is required.
        if (!anyStored)
            throw Error(QStringLiteral("文件的列（%1）没有一列是账本的列：用 --columns 指定对应关系，如 合同号=Contract,日期=Date")
                            .arg(header.join(u'、')));
    }

    // Puts one cell into the row through the field's text rules; a refusal raises.
    void assign(int stored, const SourceCell &cell, Row &row) const
    {
        // Every path either sets the stored value, marks it null or raises; callers count a raise
        // as a refusal of the row.
        const Field &field = *view.field(stored);
        switch (cell.kind) {
        case SourceCell::Kind::Empty:
            row.setNull(stored, true);
            return;
        case SourceCell::Kind::Formula:
            throw ConvertError(QStringLiteral("'%1' 是没有保存计算结果的公式：请在 Excel 中重新计算并保存后再导入")
                                   .arg(cell.text));
        case SourceCell::Kind::Number:
            // A whole number within the int32 range goes straight into an Integer field, so 12.0
            // becomes 12. Any other number, such as 12.5, goes to the field's text rules, which
            // decide whether to accept it.
            if (field.type() == FieldType::Integer && cell.number == std::trunc(cell.number)
                && std::abs(cell.number) <= 2147483647.0 && cell.number >= -2147483648.0) {
                row.numbers[size_t(stored)] = qint32(cell.number);
                row.setNull(stored, false);
                return;
            }
            // A Text field gets the number in C-locale form; every other type gets the user's
            // locale form, which its text rules read.
            field.assignText(row, field.type() == FieldType::Text ? QString::number(cell.number, 'g', 15)
                                                                  : numberText(cell.number, locale));
            return;
        case SourceCell::Kind::Boolean:
            field.assignText(row, cellText(cell));
            return;
        case SourceCell::Kind::Date:
            if (field.type() == FieldType::DateTime) {
                row.numbers[size_t(stored)] = cell.dateKey;
                row.setNull(stored, false);
                return;
            }
            field.assignText(row, fieldtext::formatDateTime(cell.dateKey, locale));
            return;
        case SourceCell::Kind::Text:
            break;
        }
        if (field.type() != FieldType::DateTime) {
            field.assignText(row, cell.text);
            return;
        }
        // A date text is first tried as it is written.
        try {
            field.assignText(row, cell.text);
        } catch (const ConvertError &) {
            // Spreadsheets (and this program's CSV export) write "2024/3/5 8:30:00".
            if (!cell.text.contains(u'/'))
                throw;
            // The slash form is tried on a copy, so a failed attempt leaves row untouched. For
            // example, "2024/3/5 8:30:00" is tried as "2024-3-5 8:30:00".
            Row retry = row;
            try {
                field.assignText(retry, QString(cell.text).replace(u'/', u'-'));
            } catch (const ConvertError &) {
                field.assignText(row, cell.text); // the refusal of the text as written
            }
            row = std::move(retry);
        }
    }

    // The stored columns the amounts are computed from, looked up once.
    struct AmountInputs
    {
        int stockInQuantity, stockInPrice, salesQuantity, salesPrice, receipts, rate;
    };
    AmountInputs inputs() const
    {
        // Looks up the ledger field by its name, then finds its position among the stored columns.
        auto index = [&](const char16_t *name) { return storedIndex(ledgerField(QString::fromUtf16(name))); };
        return {index(u"数量1"), index(u"收入"), index(u"数量2"), index(u"支出"), index(u"收汇"), index(u"汇率")};
    }

    // The amounts the ledger computes for the row, by the computed field's name.
    static double amount(const QString &name, const LedgerAmounts &amounts)
    {
        if (name == u"合计")
            return amounts.stockInAmount;
        if (name == u"销售金额")
            return amounts.salesAmount;
        if (name == u"结存数量")
            return amounts.balanceQuantity;
        if (name == u"结存金额")
            return amounts.balanceAmount;
        return amounts.grossProfit;
    }

    static LedgerAmounts amounts(const AmountInputs &in, const Row &row)
    {
        // Null inputs count as 0. Quantities are narrowed to qint32 for computeLedgerAmounts.
        auto value = [&](int i) -> qint64 { return row.isNull(i) ? 0 : row.numbers[size_t(i)]; };
        return computeLedgerAmounts(qint32(value(in.stockInQuantity)), value(in.stockInPrice),
                                    qint32(value(in.salesQuantity)), value(in.salesPrice), value(in.receipts),
                                    value(in.rate));
    }

    // The number an amount cell holds, read as its program or this one writes it.
    std::optional<double> sourceAmount(const SourceCell &cell) const
    {
        if (cell.kind == SourceCell::Kind::Number)
            return cell.number;
        if (cell.kind != SourceCell::Kind::Text)
            return std::nullopt;
        if (const auto number = plainNumber(cell.text))
            return number;
        bool ok = false;
        double number = cell.text.toDouble(&ok);
        if (ok)
            return number;
        QString text = cell.text.trimmed();
        text.remove(currencySymbol).remove(groupSeparator).remove(u'¥').remove(u'￥');
        number = locale.toDouble(text, &ok);
        if (!ok)
            return std::nullopt;
        return number;
    }

    // The user's number forms, read once: asking the system is slow.
    const QLocale locale = fieldtext::locale();
    const QString currencySymbol = locale.currencySymbol();
    const QString groupSeparator = locale.groupSeparator();
};

LedgerImport::LedgerImport(const QString &path, const ImportOptions &options, const QString &ledgerLocation)
    : m_path(path), m_options(options), m_location(ledgerLocation), m_state(std::make_unique<State>())
{
    // The location is set before any query opens the connection.
    m_state->connection.setLocation(ledgerLocation);
    {
        // The table is closed when this scope ends; each run() opens the file again.
        const auto table = openSourceTable(path, options.source, m_state->schema.ledgerTable());
        m_state->header = table->header();
    }
    m_state->match(options.columns);
    QueryDataset &view = m_state->view;
    // Selects the whole ledger table with no filter or order, so that every row is hashed.
    view.setSelection(Selection{m_state->schema.ledgerTable(), {}, {}});
    view.open();
    const FieldDefs &columns = m_state->schema.ledgerColumns();
    // Only an 8-byte hash per ledger row is kept, however many rows the ledger holds.
    m_state->ledgerRows.reserve(size_t(view.recordCount()));
    for (int i = 0; i < view.recordCount(); ++i)
        m_state->ledgerRows.push_back(rowHash(view.rowAt(i), columns));
    view.close();
    // Sorted so that ledgerCount can use equal_range.
    std::sort(m_state->ledgerRows.begin(), m_state->ledgerRows.end());
}

LedgerImport::~LedgerImport() = default;

const QStringList &LedgerImport::header() const
{
    return m_state->header;
}

ImportSummary LedgerImport::check(const ImportProgress &progress)
{
    // Runs with no sink. A cancelled check yields an empty summary.
    auto summary = run(false, Duplicates::Add, progress);
    return summary ? *summary : ImportSummary{};
}

std::optional<ImportSummary> LedgerImport::write(Duplicates duplicates, const ImportProgress &progress)
{
    return run(true, duplicates, progress);
}

std::optional<ImportSummary> LedgerImport::run(bool writing, Duplicates duplicates, const ImportProgress &progress)
{
    State &state = *m_state;
    const FieldDefs &columns = state.schema.ledgerColumns();
    const int count = int(columns.size());
    const auto table = openSourceTable(m_path, m_options.source, state.schema.ledgerTable());
    // If the file's columns changed after the mapping was made, the mapping no longer fits the
    // file.
    if (table->header() != state.header)
        throw Error(QStringLiteral("%1 的列在检查之后变了：请重新导入").arg(QDir::toNativeSeparators(m_path)));
    std::unique_ptr<LedgerSink> sink;
    if (writing)
        sink = openLedgerSink(m_location);

    ImportSummary summary;
    summary.ignoredColumns = state.ignored;
    // A row of the file is already in the ledger while the ledger holds more
    // rows like it than earlier rows of the file matched: rows that repeat
    // within the file are the source's own and all come in.
    std::unordered_map<quint64, qint64> matched;
    // Starts every row with all columns null; unmapped columns stay null.
    Row blank;
    blank.numbers.assign(size_t(count), 0);
    blank.texts.assign(size_t(count), QString());
    for (int i = 0; i < count; ++i)
        blank.setNull(i, true);
    // Only the first kMaxListedProblems problems are kept, while the row counts keep going.
    auto note = [](std::vector<ImportProblem> &list, ImportProblem problem) {
        if (list.size() < size_t(kMaxListedProblems))
            list.push_back(std::move(problem));
    };

    const State::AmountInputs inputs = state.inputs();
    SourceRow source;
    qint64 read = 0;
    while (table->next(source)) {
        // Progress is reported before every 1024th row. A false answer returns before any commit.
        if (progress && read % kProgressRows == 0 && !progress(table->progress()))
            return std::nullopt;
        ++read;
        // Rows whose cells are all empty are skipped without being counted.
        if (std::all_of(source.cells.begin(), source.cells.end(),
                        [](const SourceCell &cell) { return cell.kind == SourceCell::Kind::Empty; }))
            continue;
        Row row = blank;
        bool refused = false;
        // A row shorter than the header reads its missing cells as Empty, so they become null.
        static const SourceCell empty;
        for (int column = 0; column < int(state.storedOfColumn.size()); ++column) {
            const int stored = state.storedOfColumn[size_t(column)];
            if (stored < 0)
                continue;
            const SourceCell &cell = size_t(column) < source.cells.size() ? source.cells[size_t(column)] : empty;
            try {
                state.assign(stored, cell, row);
            } catch (const Error &error) {
                refused = true;
                note(summary.refusals, {source.line, state.header[column], cellText(cell), error.message()});
            }
        }
        if (refused) {
            ++summary.refusedRows;
            continue;
        }
        // Amounts are computed at most once per row, and only when a computed column holds a value
        // to compare.
        std::optional<LedgerAmounts> amounts;
        for (int column = 0; column < int(state.computedOfColumn.size()); ++column) {
            const int field = state.computedOfColumn[size_t(column)];
            if (field < 0 || size_t(column) >= source.cells.size()
                || source.cells[size_t(column)].kind == SourceCell::Kind::Empty)
                continue;
            const SourceCell &cell = source.cells[size_t(column)];
            if (!amounts)
                amounts = State::amounts(inputs, row);
            const double computed = State::amount(state.description.ledgerFields[size_t(field)].name, *amounts);
            const auto given = state.sourceAmount(cell);
            if (!given)
                note(summary.warnings, {source.line, state.header[column], cellText(cell),
                                        QStringLiteral("不是数字；计算所得为 %1").arg(computed, 0, 'f', 2)});
            else if (std::abs(*given - computed) > kAmountTolerance)
                note(summary.warnings, {source.line, state.header[column], cellText(cell),
                                        QStringLiteral("与计算所得 %1 相差超过一分；导入后按计算所得")
                                            .arg(computed, 0, 'f', 2)});
        }
        ++summary.rows;
        const quint64 hash = rowHash(row, columns);
        bool duplicate = false;
        // Suppose the ledger holds 2 rows with hash h and the file holds 3. The first two file
        // rows find used < 2 and are duplicates; the third finds used = 2 and is new.
        if (!state.ledgerRows.empty()) {
            const qint64 inLedger = state.ledgerCount(hash);
            if (inLedger > 0) {
                qint64 &used = matched[hash];
                duplicate = used < inLedger;
                used += duplicate;
            }
        }
        if (duplicate)
            ++summary.duplicates;
        // Only Skip leaves duplicates out. Under Refuse they are still added, but the commit below
        // does not happen.
        if (sink && !(duplicate && duplicates == Duplicates::Skip)) {
            sink->addRow(row);
            ++summary.added;
        }
    }
    // A file with no data rows raises in both check and write.
    if (summary.rows == 0 && summary.refusedRows == 0)
        throw Error(QStringLiteral("%1 只有标题行，没有可导入的数据行").arg(QDir::toNativeSeparators(m_path)));
    // The final report can still cancel before the commit.
    if (progress && !progress(1.0))
        return std::nullopt;
    // For example, 0 refused rows and 3 duplicates is complete under Add or Skip but not under
    // Refuse.
    const bool complete = summary.refusedRows == 0 && (summary.duplicates == 0 || duplicates != Duplicates::Refuse);
    if (sink && complete)
        sink->commit();
    else
        summary.added = 0;
    return summary;
}

// Builds a readable report: the row counts, up to `listed` problems from each list, and an
// ellipsis when the kept list is longer.
QString describeImport(const ImportSummary &summary, int listed)
{
    QStringList lines;
    QString rows = QStringLiteral("可导入 %1 行").arg(summary.rows);
    if (summary.duplicates > 0)
        rows += QStringLiteral("，其中 %1 行与账本中已有的行完全相同").arg(summary.duplicates);
    lines << rows;
    auto list = [&](const std::vector<ImportProblem> &problems) {
        for (size_t i = 0; i < problems.size() && int(i) < listed; ++i) {
            const ImportProblem &p = problems[i];
            lines << QStringLiteral("  第 %1 行，%2 '%3'：%4").arg(p.line).arg(p.column, p.value, p.reason);
        }
        if (problems.size() > size_t(listed))
            lines << QStringLiteral("  ……");
    };
    if (summary.refusedRows > 0) {
        lines << QStringLiteral("有 %1 行不能导入，没有写入任何行：").arg(summary.refusedRows);
        list(summary.refusals);
    }
    if (!summary.warnings.empty()) {
        // This count is the size of the kept list, which note() caps at kMaxListedProblems.
        lines << QStringLiteral("%1 处金额与计算所得不符（金额不导入，按公式计算）：").arg(summary.warnings.size());
        list(summary.warnings);
    }
    if (!summary.ignoredColumns.isEmpty())
        lines << QStringLiteral("忽略的列（不是账本的列）：%1").arg(summary.ignoredColumns.join(u'、'));
    return lines.join(u'\n');
}

// Writes the problems as CSV with a UTF-8 byte-order mark and CRLF line ends. Fields holding a
// comma, quote or line break are quoted with their quotes doubled.
void saveImportProblems(const std::vector<ImportProblem> &problems, const QString &path)
{
    auto quoted = [](QString text) {
        if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
            text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
        return text;
    };
    QByteArray out("\xEF\xBB\xBF");
    out += QStringLiteral("行号,列,值,原因\r\n").toUtf8();
    for (const ImportProblem &p : problems)
        out += (QString::number(p.line) + u',' + quoted(p.column) + u',' + quoted(p.value) + u','
                + quoted(p.reason) + QStringLiteral("\r\n"))
                   .toUtf8();
    // The data goes to PendingFile's path first, and commitReplacing runs only after the write and
    // the flush have succeeded.
    PendingFile file(path);
    {
        // The scope closes the QFile before commitReplacing.
        QFile target(file.path());
        if (!target.open(QIODevice::WriteOnly) || target.write(out) != out.size() || !target.flush())
            throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), target.errorString()));
    }
    file.commitReplacing();
}

} // namespace zarn
