/*
 * Builds and fills SQLite ledger files. create reserves a temporary name, lays down the schema in
 * one transaction, passes that name to an optional fill callback and then commits the file into
 * place. The other entry points each open an existing file with a connection of their own. addUser
 * inserts one user row; addDemoData adds two users and 36 fixed-seed rows; addSyntheticRows writes
 * any number of rows from a caller's seed. Rows come from makeRow, driven by a splitmix64
 * generator, and go through one prepared insert that is reused for every row inside a single
 * transaction.
 */
#include "tools/ledgerfile.h"

#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"
#include "platform/db/pendingfile.h"
#include "platform/db/statement.h"

#include <QDate>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>

namespace zarn::ledgerfile {

namespace {

// Two tables and the contract-number index, run as one script by sqlite3_exec inside create's
// transaction; kInsertRow and the user insert must use exactly these column names.
const char *const kSchema = R"sql(
create table xmb (
    "合同号"   varchar(50),
    "凭证号"   varchar(50),
    "日期"     datetime,
    "卡号"     varchar(10),
    "序号"     varchar(5),
    "产品名称" varchar(50),
    "经手人"   varchar(8),
    "数量1"    integer,
    "收入"     decimal(19,4),
    "数量2"    integer,
    "收汇"     decimal(19,4),
    "汇率"     decimal(18,4),
    "支出"     decimal(19,4)
);
create index "xmb_合同号" on xmb ("合同号");
create table new (
    us    varchar(50),
    "密码" varchar(50)
);
)sql";

// Deleter for the owning handle; sqlite3_close accepts a null handle, so an owner made after a
// failed open needs no special case.
struct Closer
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

Database openExisting(const QString &path)
{
    sqlite3 *db = nullptr;
    // Read-write without the create flag: a missing file fails here instead of becoming a new,
    // empty database.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Owned before the check because sqlite3_open_v2 may return a handle even on failure; that
    // handle supplies the message read below and is closed as the exception unwinds.
    Database owner(db);
    if (rc != SQLITE_OK)
        throw ProviderError(QStringLiteral("无法打开 %1：%2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    // Waits up to five seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    return owner;
}

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    // The engine allocates the message, so it is copied into a QString and freed before the throw.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message);
        sqlite3_free(message);
        throw ProviderError(text);
    }
}

// One xmb row before binding; money and rate fields are integers in ten-thousandths, as makeRow
// builds them (3850 yuan becomes 38500000).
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

const char *const kInsertRow =
    "insert into xmb (\"合同号\", \"凭证号\", \"日期\", \"卡号\", \"序号\", \"产品名称\", \"经手人\", "
    "\"数量1\", \"收入\", \"数量2\", \"收汇\", \"汇率\", \"支出\") values (?,?,?,?,?,?,?,?,?,?,?,?,?)";

void insertRow(Statement &insert, const LedgerRow &row)
{
    // Resetting first lets one prepared statement serve every row; the indexes follow the
    // placeholder order of kInsertRow.
    insert.reset();
    insert.bindText(1, row.contract);
    insert.bindText(2, row.voucher);
    insert.bindDate(3, fieldtext::dateKey(row.date));
    insert.bindText(4, row.card);
    insert.bindText(5, row.serial);
    insert.bindText(6, row.product);
    insert.bindText(7, row.handler);
    insert.bindInt64(8, row.quantityIn);
    insert.bindDecimal(9, row.priceIn);
    insert.bindInt64(10, row.quantitySold);
    insert.bindDecimal(11, row.receiptsUsd);
    insert.bindDecimal(12, row.rate);
    insert.bindDecimal(13, row.salesPrice);
    insert.step();
}

struct Product
{
    const char *name;
    qint64 priceYuan; // per ton, around this
};

// Indexed by contract number modulo the entry count, so every row of a contract names the same
// product and price band.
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
    // Inclusive on both ends and needs high >= low; between(5, 800) takes the draw modulo 796 and
    // adds 5, giving 5 to 800.
    qint64 between(qint64 low, qint64 high) { return low + qint64(next() % quint64(high - low + 1)); }
};

// A row of the given contract; the contract decides the product.
LedgerRow makeRow(Random &random, qint64 index, qint64 contract)
{
    LedgerRow row;
    // With 12 products, contract 13 maps to the second entry, just as contract 1 does.
    const Product &product = kProducts[contract % std::size(kProducts)];
    row.date = QDate(2019, 1, 1).addDays(random.between(0, 6 * 365));
    // The year comes from the row's own random date, so one contract number can appear under
    // different years; the number is padded to five digits, so 7 gives 00007.
    row.contract = QStringLiteral("KS%1-%2").arg(row.date.year()).arg(contract, 5, 10, QChar(u'0'));
    row.voucher = QStringLiteral("记-%1").arg(index % 100000 + 1, 5, 10, QChar(u'0'));
    row.card = QStringLiteral("C%1").arg(random.between(1000, 9999));
    row.serial = QString::number(index % 100000);
    row.product = QString::fromUtf8(product.name);
    row.handler = QString::fromUtf8(kHandlers[random.next() % std::size(kHandlers)]);
    row.quantityIn = qint32(random.between(5, 800));
    // Scales yuan by 10000, varies the price between 90% and 110%, and clears the last two digits:
    // 3850 with a draw of 1037 gives 39924500000 / 1000 = 39924500, which /100*100 keeps as
    // 39924500.
    row.priceIn = (product.priceYuan * 10000 * random.between(900, 1100)) / 1000 / 100 * 100;
    row.quantitySold = qint32(random.between(0, row.quantityIn + 40));
    // The sale price is the cost plus -200 to 900 whole units plus 0 to 99 hundredths, all in the
    // same scale.
    row.salesPrice = row.priceIn + random.between(-200, 900) * 10000 + random.between(0, 99) * 100;
    row.rate = random.between(63000, 73500);
    // The quotient is taken before rescaling, so receipts come out in whole units: 40000000 times
    // 10 sold over rate 70000 gives 5714, stored as 57140000.
    row.receiptsUsd = (row.salesPrice * row.quantitySold / row.rate) * 10000 / 100 * 100;
    return row;
}

} // namespace

void create(const QString &path, const std::function<void(const QString &building)> &fill)
{
    // An existing file ends the call before anything is reserved.
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(path));
    PendingFile pending(path);
    {
        // The reserved file is empty, which the engine takes for a new database.
        sqlite3 *db = nullptr;
        // Opens the reserved name rather than path, so the schema goes into the file that
        // commitNew later moves into place.
        const int rc = sqlite3_open_v2(pending.path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        Database owner(db);
        if (rc != SQLITE_OK)
            throw ProviderError(QStringLiteral("无法创建 %1：%2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
        // The schema is written in one transaction, and the enclosing scope closes this connection
        // before fill opens the file by name.
        exec(db, "begin");
        exec(db, kSchema);
        exec(db, "commit");
    }
    // fill is optional; when it is empty, the file keeps only the empty tables.
    if (fill)
        fill(pending.path());
    pending.commitNew();
}

void addUser(const QString &path, const QString &name, const QString &password)
{
    Database db = openExisting(path);
    Statement insert(db.get(), QStringLiteral("insert into new (us, \"密码\") values (?, ?)"));
    insert.bindText(1, name);
    // A null QString is stored as SQL NULL, while an empty, non-null one is stored as empty text.
    if (password.isNull())
        insert.bindNull(2);
    else
        insert.bindText(2, password);
    insert.step();
}

void addDemoData(const QString &path)
{
    // Each addUser opens and closes its own connection, and both finish before the row transaction
    // begins.
    addUser(path, QString::fromUtf8(kDemoUser), QString::fromUtf8(kDemoPassword));
    addUser(path, QStringLiteral("张会计"), QStringLiteral("1234"));
    Database db = openExisting(path);
    exec(db.get(), "begin");
    {
        Statement insert(db.get(), QString::fromUtf8(kInsertRow));
        // A fixed seed, so the demo rows come out the same on every run.
        Random random{20240305};
        for (int i = 0; i < 36; ++i) {
            // i / 3 + 1 gives contracts 1 to 12 with three rows each; makeRow's date and contract
            // are then replaced, but the draws it made still advance the generator and keep later
            // draws in step.
            LedgerRow row = makeRow(random, i, i / 3 + 1);
            // Rows are spaced nine days apart plus a jitter of 0 to 5 days; row 4, for example,
            // lands 36 to 41 days after the start.
            row.date = QDate(2024, 1, 3).addDays(i * 9 + int(random.between(0, 5)));
            // Three-digit padding here, so contract 2 ends in -002.
            row.contract = QStringLiteral("KS2024-%1").arg(i / 3 + 1, 3, 10, QChar(u'0'));
            insertRow(insert, row);
        }
    }
    exec(db.get(), "commit");
}

void addSyntheticRows(const QString &path, qint64 count, quint64 seed,
                      void (*progress)(qint64 written, qint64 total))
{
    Database db = openExisting(path);
    exec(db.get(), "begin");
    {
        Statement insert(db.get(), QString::fromUtf8(kInsertRow));
        Random random{seed};
        // About twenty rows per contract on average: 1000 rows draw from 50 contracts, and any
        // count under 40 still gets one contract.
        const qint64 contracts = std::max<qint64>(1, count / 20);
        for (qint64 i = 0; i < count; ++i) {
            // The contract is drawn before makeRow runs, so it is part of the seeded sequence.
            insertRow(insert, makeRow(random, i, random.between(1, contracts)));
            // Progress is reported every 100000th row, so a count under 100000 gets no progress
            // calls.
            if (progress && (i + 1) % 100000 == 0)
                progress(i + 1, count);
        }
    }
    exec(db.get(), "commit");
}

} // namespace zarn::ledgerfile
