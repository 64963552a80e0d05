/*
 * Picks and opens the reader for an import file, and offers a fast number parser for the readers
 * to share. openSourceTable sniffs the first bytes through head, so a file's content decides its
 * reader. Its suffix only serves to refuse a workbook or database whose content does not match,
 * and anything left is read as CSV text.
 */
#include "data/import/sourcetable.h"

#include "data/import/accesstable.h"
#include "data/import/csvtable.h"
#include "data/import/xlstable.h"
#include "data/import/xlsxtable.h"
#include "platform/db/accessfile.h"
#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <charconv>

namespace zarn {

namespace {

QByteArray head(const QString &path)
{
    QFile file(path);
    // Failing to open raises with the system's reason; a file shorter than 32 bytes just gives
    // fewer bytes, which then match no signature.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.read(32);
}

} // namespace

std::optional<double> plainNumber(QStringView text)
{
    char bytes[64];
    const qsizetype size = text.size();
    // Empty text, or text longer than the 64-byte buffer, gives nothing.
    if (size == 0 || size > qsizetype(sizeof bytes))
        return std::nullopt;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // Only ASCII digits, signs, points and exponent letters are copied, one byte per unit;
        // anything else, such as a comma or a space, gives nothing.
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E' || c == u'+'))
            return std::nullopt;
        bytes[i] = char(c);
    }
    double number = 0;
    const auto [end, error] = std::from_chars(bytes, bytes + size, number);
    // The whole text must be consumed: "1e3" gives 1000, but "1-2" stops after "1" and gives
    // nothing, as does a leading "+", which from_chars does not accept.
    if (error != std::errc() || end != bytes + size)
        return std::nullopt;
    return number;
}

std::unique_ptr<SourceTable> openSourceTable(const QString &path, const SourceChoice &choice,
                                             const QString &ledgerTable)
{
    const QByteArray bytes = head(path);
    // Either zip signature means a zip workbook; XlsxTable itself refuses an archive without a
    // workbook inside.
    if (bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06"))
        return std::make_unique<XlsxTable>(path, choice.sheet);
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return std::make_unique<XlsTable>(path, choice.sheet);
    // An Access file reads the chosen table, or the ledger's own table when none was chosen.
    if (isAccessHead(bytes))
        return std::make_unique<AccessTable>(path, choice.table.isEmpty() ? ledgerTable : choice.table);
    // The suffix is consulted only after no signature matched, so a workbook or database suffix on
    // other content is refused instead of being read as CSV text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx" || suffix == u"xls")
        throw Error(QStringLiteral("%1 不是 Excel 工作簿").arg(QDir::toNativeSeparators(path)));
    if (suffix == u"mdb" || suffix == u"accdb")
        throw Error(QStringLiteral("%1 不是 Access 数据库").arg(QDir::toNativeSeparators(path)));
    return std::make_unique<CsvTable>(path);
}

} // namespace zarn
