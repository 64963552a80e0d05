// The store's value reader on any value another program could put in any
// column of the ledger. The input is a little program: per column a kind
// byte (Null, integer, real, text, blob) and its payload, for up to three
// rows. The ledger view is then reopened on the file and every field of every
// row, the computed ones included, is shown as the grid would show it.
#include "data/dm.h"
#include "platform/db/errorhandler.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"
#include "tests/fuzz/fuzzsupport.h"
#include "data/ledgerfile/ledgerfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <bit>
#include <cstring>
#include <sqlite3.h>

using namespace zarn;

namespace {

sqlite3 *g_file = nullptr;
int g_columns = 0;
sqlite3_stmt *g_insert = nullptr;
Tdm2 *g_dm = nullptr;

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_at(data)
        , m_end(data + size)
    {
    }
    bool atEnd() const { return m_at == m_end; }
    quint8 byte() { return atEnd() ? 0 : *m_at++; }
    template<typename T>
    T number()
    {
        unsigned char buffer[sizeof(T)] = {};
        for (auto &b : buffer)
            b = byte();
        return qFromLittleEndian<T>(buffer);
    }
    QByteArray chunk()
    {
        const size_t length = std::min<size_t>(byte(), size_t(m_end - m_at));
        QByteArray result(reinterpret_cast<const char *>(m_at), qsizetype(length));
        m_at += length;
        return result;
    }

private:
    const uint8_t *m_at;
    const uint8_t *m_end;
};

void check(int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        fuzz::fail(what);
}

void bindValue(Input &input, int parameter)
{
    switch (input.byte() % 5) {
    case 0:
        sqlite3_bind_null(g_insert, parameter);
        break;
    case 1:
        sqlite3_bind_int64(g_insert, parameter, input.number<qint64>());
        break;
    case 2: {
        const double value = std::bit_cast<double>(input.number<quint64>());
        sqlite3_bind_double(g_insert, parameter, value); // NaN is stored as Null
        break;
    }
    case 3: {
        const QByteArray text = input.chunk();
        sqlite3_bind_text(g_insert, parameter, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray blob = input.chunk();
        sqlite3_bind_blob(g_insert, parameter, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    static QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    ledgerfile::create(QStringLiteral("zarn.mdb"));
    ledgerfile::addUser(QStringLiteral("zarn.mdb"), QStringLiteral("管理员"), QStringLiteral("8888"));
    check(sqlite3_open("zarn.mdb", &g_file), "cannot open the ledger");
    sqlite3_stmt *info = nullptr;
    check(sqlite3_prepare_v2(g_file, "select count(*) from pragma_table_info('xmb')", -1, &info, nullptr),
          "cannot read the ledger's columns");
    sqlite3_step(info);
    g_columns = sqlite3_column_int(info, 0);
    sqlite3_finalize(info);
    QByteArray sql = "insert into xmb values (?";
    for (int i = 1; i < g_columns; ++i)
        sql += ",?";
    sql += ")";
    check(sqlite3_prepare_v2(g_file, sql.constData(), -1, &g_insert, nullptr), "cannot prepare the insert");
    // A store that cannot be opened is reported through the error handler;
    // here that would be a finding.
    setErrorHandler([](const std::exception &error) { fuzz::fail(error.what()); });
    static Tdm2 dm(nullptr);
    g_dm = &dm;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(sqlite3_exec(g_file, "delete from xmb", nullptr, nullptr, nullptr), "cannot empty the ledger");
    Input input(data, size);
    for (int row = 0; row < 3 && !input.atEnd(); ++row) {
        for (int column = 1; column <= g_columns; ++column)
            bindValue(input, column);
        check(sqlite3_step(g_insert), "cannot insert a row");
        sqlite3_reset(g_insert);
    }

    // Opened afresh, as "全部" does, so every input is read from the file.
    QueryDataset &view = *g_dm->ADOQuery1;
    view.close();
    view.open();
    for (view.first(); !view.eof(); view.next()) {
        for (int i = 0; i < view.fieldCount(); ++i)
            view.field(i)->displayText();
    }
    return 0;
}
