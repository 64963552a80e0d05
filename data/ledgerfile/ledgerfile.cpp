/*
 * Builds new ledgers and fills them through a LedgerSink opened on the location, with a user, a
 * fixed demo set or seeded synthetic rows. makeRow draws every value from a splitmix64 Random, so
 * the same seed and the same sequence of calls give the same rows. RowMaker then places each value
 * in its ledger column. create builds a server ledger in place, but builds a file under
 * PendingFile and gives it its name only after `fill` has run.
 */
#include "data/ledgerfile/ledgerfile.h"

#include "data/ledgerschema.h"
#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"
#include "platform/db/pendingfile.h"
#include "platform/db/row.h"
#include "platform/db/storelocation.h"
#include "data/ledgerfile/ledgersink.h"

#include <QDate>
#include <algorithm>

namespace zarn::ledgerfile {

namespace {

// One row's values before they go into a Row; the scaled amounts are integers, and priceIn below
// is yuan times 10000.
struct LedgerRow
{
    QString contract, voucher;
    QDate date;
    QString card, serial, product, handler;
    qint32 quantityIn = 0;
    qint64 priceIn = 0; // scaled
    qint32 quantitySold = 0;
    qint64 receiptsUsd = 0, rate = 0, salesPrice = 0; // scaled
};

// The row in the ledger's column order, as the sinks take it.
class RowMaker
{
public:
    // Looks up each of the 13 names once among the SQLite schema's stored columns, so a missing or
    // calculated column raises here rather than misplacing values; m_at[n] is the found column's
    // index.
    RowMaker()
    {
        const FieldDefs columns = LedgerSchema(SqlDialect::Sqlite).ledgerColumns();
        m_width = columns.size();
        const char *const names[] = {"合同号", "凭证号", "日期", "卡号", "序号", "产品名称", "经手人",
                                     "数量1", "收入", "数量2", "收汇", "汇率", "支出"};
        for (size_t n = 0; n < std::size(names); ++n) {
            const QString name = QString::fromUtf8(names[n]);
            auto found = std::find_if(columns.begin(), columns.end(), [&](const FieldDef &d) { return d.name == name; });
            if (found == columns.end())
                throw Error(QStringLiteral("未发现字段 '%1'").arg(name));
            m_at[n] = size_t(found - columns.begin());
        }
    }

    Row operator()(const LedgerRow &r) const
    {
        Row row;
        // Every column starts as zero and empty text, so a column with no value here stays blank.
        row.numbers.assign(m_width, 0);
        row.texts.assign(m_width, QString());
        row.nulls = 0;
        row.texts[m_at[0]] = r.contract;
        row.texts[m_at[1]] = r.voucher;
        row.numbers[m_at[2]] = fieldtext::dateKey(r.date);
        row.texts[m_at[3]] = r.card;
        row.texts[m_at[4]] = r.serial;
        row.texts[m_at[5]] = r.product;
        row.texts[m_at[6]] = r.handler;
        row.numbers[m_at[7]] = r.quantityIn;
        row.numbers[m_at[8]] = r.priceIn;
        row.numbers[m_at[9]] = r.quantitySold;
        row.numbers[m_at[10]] = r.receiptsUsd;
        row.numbers[m_at[11]] = r.rate;
        row.numbers[m_at[12]] = r.salesPrice;
        return row;
    }

private:
    size_t m_width = 0;
    size_t m_at[13] = {}; // the column of each value, in the order above
};

struct Product
{
    const char *name;
    qint64 priceYuan; // per ton, around this
};

const Product kProducts[] = {
    {"热轧卷板 Q235B 5.75*1500", 3850},  {"冷轧钢板 SPCC 1.0*1250", 4620},
    {"镀锌板卷 DX51D+Z 0.5*1000", 5180}, {"螺纹钢 HRB400E Φ20", 3720},
    {"不锈钢冷轧卷 304/2B", 15400},      {"电解铜 1# Cu-CATH-1", 68900},
    {"铝锭 A00 99.70%", 18650},           {"锌锭 0# Zn99.995", 21300},
    {"中厚板 Q345B 20mm", 4150},          {"无缝钢管 20# Φ89*6", 5560},
    {"高速线材 HPB300 Φ8", 3890},         {"硅钢片 50W470", 6730},
};
const char *const kHandlers[] = {"张伟", "李娜", "王强", "刘洋", "陈静", "赵磊"};

// splitmix64: small, fast and the same everywhere.
struct Random
{
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives high - low + 1 possible values: between(5, 800) is 5 + next() % 796, so 5 to 800.
    qint64 between(qint64 low, qint64 high) { return low + qint64(next() % quint64(high - low + 1)); }
};

// A row of the given contract; the contract decides the product.
LedgerRow makeRow(Random &random, qint64 index, qint64 contract)
{
    LedgerRow row;
    const Product &product = kProducts[contract % std::size(kProducts)];
    // Dates fall 0 to 2190 days after 1 January 2019, and the contract text takes that date's
    // year.
    row.date = QDate(2019, 1, 1).addDays(random.between(0, 6 * 365));
    row.contract = QStringLiteral("KS%1-%2").arg(row.date.year()).arg(contract, 5, 10, QChar(u'0'));
    row.voucher = QStringLiteral("记-%1").arg(index % 100000 + 1, 5, 10, QChar(u'0'));
    row.card = QStringLiteral("C%1").arg(random.between(1000, 9999));
    row.serial = QString::number(index % 100000);
    row.product = QString::fromUtf8(product.name);
    row.handler = QString::fromUtf8(kHandlers[random.next() % std::size(kHandlers)]);
    row.quantityIn = qint32(random.between(5, 800));
    // Example: priceYuan 3850 with a draw of 1000 gives 3850 * 10000 * 1000 / 1000 = 38,500,000,
    // then rounded down to a multiple of 100 (unchanged here).
    row.priceIn = (product.priceYuan * 10000 * random.between(900, 1100)) / 1000 / 100 * 100;
    // The quantity sold may exceed the quantity received by up to 40.
    row.quantitySold = qint32(random.between(0, row.quantityIn + 40));
    row.salesPrice = row.priceIn + random.between(-200, 900) * 10000 + random.between(0, 99) * 100;
    row.rate = random.between(63000, 73500);
    // The integer division by the rate truncates before rescaling: salesPrice 38,500,000, 10 sold
    // and rate 70000 give 385,000,000 / 70000 = 5500, times 10000 = 55,000,000.
    row.receiptsUsd = (row.salesPrice * row.quantitySold / row.rate) * 10000 / 100 * 100;
    return row;
}

} // namespace

void create(const QString &location, const std::function<void(const QString &building)> &fill,
            const QString &permissionsOf)
{
    // A server ledger is created and filled in place, with no temporary name.
    if (isServerLocation(location)) {
        createLedger(location);
        if (fill)
            fill(location);
        return;
    }
    if (nameTaken(location))
        throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(location));
    // The file is built at pending.path(), and only commitNew gives it the name `location`; if
    // `fill` raises, commitNew is never reached.
    PendingFile pending(location);
    if (!permissionsOf.isEmpty())
        pending.takePermissionsOf(permissionsOf);
    // The reserved file is empty, which the engine takes for a new database.
    detail::writeFileSchema(pending.path());
    if (fill)
        fill(pending.path());
    pending.commitNew();
}

void addUser(const QString &location, const QString &name, const QString &password)
{
    auto sink = openLedgerSink(location);
    // Only a null QString becomes a null QVariant; an empty password that is not null is stored as
    // empty text.
    sink->addUser(name, password.isNull() ? QVariant() : QVariant(password));
    sink->commit();
}

void addDemoData(const QString &location)
{
    auto sink = openLedgerSink(location);
    const RowMaker toRow;
    sink->addUser(QString::fromUtf8(kDemoUser), QString::fromUtf8(kDemoPassword));
    sink->addUser(QStringLiteral("张会计"), QStringLiteral("1234"));
    // A fixed seed, so the demo rows are the same each time.
    Random random{20240305};
    for (int i = 0; i < 36; ++i) {
        LedgerRow row = makeRow(random, i, i / 3 + 1);
        // makeRow has already drawn a date, so overriding it afterwards keeps the sequence of
        // draws unchanged; rows land about 9 days apart, three rows to each of 12 contracts.
        row.date = QDate(2024, 1, 3).addDays(i * 9 + int(random.between(0, 5)));
        row.contract = QStringLiteral("KS2024-%1").arg(i / 3 + 1, 3, 10, QChar(u'0'));
        sink->addRow(toRow(row));
    }
    sink->commit();
}

void addSyntheticRows(const QString &location, qint64 count, quint64 seed,
                      void (*progress)(qint64 written, qint64 total))
{
    auto sink = openLedgerSink(location);
    const RowMaker toRow;
    Random random{seed};
    // Averages 20 rows a contract; a count below 20 still gives one contract, and a count of 0
    // writes no rows but still commits.
    const qint64 contracts = std::max<qint64>(1, count / 20);
    for (qint64 i = 0; i < count; ++i) {
        sink->addRow(toRow(makeRow(random, i, random.between(1, contracts))));
        // Progress is reported at each full 100000 rows, so a final partial batch is not reported.
        if (progress && (i + 1) % 100000 == 0)
            progress(i + 1, count);
    }
    sink->commit();
}

} // namespace zarn::ledgerfile
