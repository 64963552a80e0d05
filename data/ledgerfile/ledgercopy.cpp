/*
 * Copies a ledger from one store into a new SQLite ledger file and proves the copy by comparing
 * totals. copy has ledgerfile::create build the file and call copyInto with the path being built.
 * copyInto reads the source through a LedgerReader, streams its users and rows into a LedgerSink
 * and commits. It then reopens the built file and compares row counts, user counts and per-column
 * sums, throwing an Error out of the callback on any mismatch.
 */
#include "data/ledgerfile/ledgercopy.h"

#include "data/ledgerschema.h"
#include "platform/db/connection.h"
#include "platform/db/errors.h"
#include "platform/db/pendingfile.h"
#include "platform/db/querydataset.h"
#include "platform/db/storelocation.h"
#include "platform/db/tabledataset.h"
#include "data/ledgerfile/ledgerfile.h"
#include "data/ledgerfile/ledgersink.h"

#include <vector>

namespace zarn::ledgercopy {

namespace {

// The row count and, per numeric column, the exact sum of its values.
struct Totals
{
    qint64 rows = 0;
    qint64 users = 0;
    // Each column has one exact sum, kept in 128 bits so that adding many qint64 values cannot
    // overflow. Text columns stay zero, and currency columns add the raw bit patterns of their
    // doubles, so currency is compared by its stored patterns rather than by amount.
    std::vector<__int128> sums;

    bool operator==(const Totals &) const = default;
};

// Prints a 128-bit integer digit by digit, prepending each one. Negating through the unsigned type
// keeps the most negative value in range, and the do-while yields "0" for zero. Example: -120
// gives magnitude 120, then "0", "20", "120" and finally "-120".
QString text(__int128 value)
{
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? u'-' + digits : digits;
}

// The ledger of one store, read the way the ledger view reads it.
class LedgerReader
{
public:
    LedgerReader(const QString &location, const LedgerSchema &schema)
        : m_connection(QStringLiteral("copy"), QString(), nullptr),
          m_view(schema.ledgerTable(), &m_connection, schema.ledgerColumns(), nullptr),
          m_users(schema.userTable(), &m_connection, schema.userTable(), nullptr)
    {
        m_connection.setLocation(location);
        m_view.setSelection(Selection{schema.ledgerTable(), {}, {}});
        m_view.open();
        m_users.open();
    }

    QueryDataset &view() { return m_view; }
    TableDataset &users() { return m_users; }

    Totals totals(const FieldDefs &columns)
    {
        Totals totals;
        totals.rows = m_view.recordCount();
        totals.users = m_users.recordCount();
        totals.sums.assign(columns.size(), 0);
        for (int i = 0; i < totals.rows; ++i) {
            const Row row = m_view.rowAt(i);
            for (int c = 0; c < int(columns.size()); ++c)
                if (columns[size_t(c)].type != FieldType::Text && !row.isNull(c))
                    totals.sums[size_t(c)] += row.numbers[size_t(c)];
        }
        return totals;
    }

private:
    Connection m_connection;
    QueryDataset m_view;
    TableDataset m_users;
};

// Copies into the new ledger at `building`, whose tables exist, and checks
// it; messages name `to`, where it goes.
Summary copyInto(const QString &from, const QString &building, const QString &to)
{
    const LedgerSchema schema(SqlDialect::Sqlite);
    const FieldDefs &columns = schema.ledgerColumns();
    Totals source;
    {
        // The reader and the sink live in this block, so both are destroyed before the built file
        // is opened again for the check.
        LedgerReader reader(from, schema);
        source = reader.totals(columns);
        auto sink = openLedgerSink(building);
        TableDataset &users = reader.users();
        // The password value is passed as read, so a null password stays null in the copy.
        for (users.first(); !users.eof(); users.next())
            sink->addUser(users.asString(0), users.value(1));
        for (int i = 0; i < source.rows; ++i)
            sink->addRow(reader.view().rowAt(i));
        sink->commit();
    }
    LedgerReader check(building, schema);
    const Totals target = check.totals(columns);
    if (target.rows != source.rows || target.users != source.users)
        throw Error(QStringLiteral("复制后行数不符：%1 有 %2 行、%3 个用户，%4 有 %5 行、%6 个用户")
                        .arg(displayedLocation(from)).arg(source.rows).arg(source.users)
                        .arg(displayedLocation(to)).arg(target.rows).arg(target.users));
    for (size_t c = 0; c < columns.size(); ++c)
        if (target.sums[c] != source.sums[c])
            throw Error(QStringLiteral("复制后 %1 的合计不符：%2 对 %3")
                            .arg(columns[c].name, text(source.sums[c]), text(target.sums[c])));
    return Summary{target.rows, target.users};
}

} // namespace

Summary copy(const QString &from, const QString &to)
{
    // Only a file source is checked against the target and handed to create; a server source
    // passes an empty string instead.
    const bool fromFile = !isServerLocation(from);
    if (fromFile)
        refuseLedgerAsTarget(to, from);
    Summary summary;
    ledgerfile::create(
        to, [&](const QString &building) { summary = copyInto(from, building, to); },
        fromFile ? from : QString());
    return summary;
}

} // namespace zarn::ledgercopy
