/*
 * Reads one sheet of an xlsx workbook while the sheet's XML is still being inflated from the zip
 * archive, so only one row is held at a time. The constructor finds the sheet through workbook.xml
 * and its relationships and reads the shared strings and the cell styles in full. It then points a
 * streaming XML reader at the sheet member and takes the first non-empty row as the header. next
 * pulls rows through readRow and readCell, which use the data gathered beforehand to turn each
 * cell into text, a number, a boolean, a date or an uncalculated formula.
 */
#include "data/import/xlsxtable.h"

#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"

#include <QDir>
#include <QIODevice>
#include <QRegularExpression>
#include <cmath>
#include <zip.h>

namespace zarn {

// A member of a zip archive as a sequential device, inflated as it is read.
class ZipEntryDevice final : public QIODevice
{
public:
    // Takes ownership of the opened zip member, which the destructor closes; `size` is the
    // inflated size, or 0 when unknown.
    ZipEntryDevice(zip_file_t *file, qint64 size)
        : m_file(file), m_size(size)
    {
        // Opens itself, so the XML reader can read from it at once.
        open(QIODevice::ReadOnly);
    }
    ~ZipEntryDevice() override { zip_fclose(m_file); }

    bool isSequential() const override { return true; }
    // consumed counts the inflated bytes handed out so far; together with entrySize it gives the
    // share of the sheet read.
    qint64 consumed() const { return m_consumed; }
    qint64 entrySize() const { return m_size; }
    QString failure() const { return m_failure; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n < 0) {
            // The zip error is kept beside the device's error string, so callers can report it
            // rather than the XML error that the broken stream then causes.
            m_failure = QString::fromUtf8(zip_error_strerror(zip_file_get_error(m_file)));
            setErrorString(m_failure);
            return -1;
        }
        m_consumed += n;
        return n;
    }
    // The device is read-only, so every write fails.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file = nullptr;
    qint64 m_size = 0;
    qint64 m_consumed = 0;
    QString m_failure;
};

namespace {

// The largest sheet Excel writes.
constexpr qint64 kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;
constexpr qint64 kMsPerDay = 86400000;

// Excel's built-in number formats that show dates or times, the Chinese
// and Japanese ones (27-36, 50-58) included.
bool isBuiltInDateFormat(int id)
{
    // Ids outside these ranges count as non-dates unless a custom format with the same id says
    // otherwise.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Whether a format code shows a date or a time: a date or time letter
// outside quoted text, escapes and bracketed colours or locales.
bool isDateFormatCode(const QString &code)
{
    // Only the first section is scanned. "yyyy-mm-dd" and "[h]:mm" count, while "0.00", "General",
    // "[Red]0" and "\"Day\" 0" do not. An m counts whether it means months or minutes.
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            // [h], [mm] and [ss] are elapsed times
            if (c == u']')
                bracket = false;
            else if (QStringView(u"hHsS").contains(c) && code.at(i - 1) == u'[')
                return true;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            // Inside brackets only an h or s right after the opening bracket counts, as in [h]:mm,
            // so colours such as [Red] and locale tags are passed over.
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // An escape, a padding underscore or a repeat asterisk hides the next character, so
            // "\d" or "_h" is not taken for a date letter.
            ++i;
        } else if (c == u';') {
            break; // the positive section decides
        } else if (QStringView(u"yYmMdDhHsS").contains(c)) {
            return true;
        }
    }
    return false;
}

// A column letter run ("B" in "B12") as a zero-based index; -1 without one.
int columnOfReference(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    // Base 26 without a zero: "B12" gives 1 and "AA3" gives 26. Reading stops at the first
    // non-letter.
    for (; i < reference.size() && reference.at(i).isLetter(); ++i)
        column = column * 26 + (reference.at(i).toUpper().unicode() - u'A' + 1);
    // A reference without letters gives -1, which makes readCell fall back on the column after the
    // previous cell.
    return i == 0 ? -1 : column - 1;
}

// Joins the <t> texts of a string item up to its end element, leaving out
// phonetic runs.
QString readStringItem(QXmlStreamReader &xml)
{
    QString text;
    // The end element is the one this item started with (si or is), so all its runs are joined
    // until it closes.
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Phonetic runs are counted in depth, so their own t elements are left out: a si
            // holding a t and an rPh with a t gives only the first t's text.
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

} // namespace

void XlsxTable::ZipCloser::operator()(zip_t *archive) const
{
    // zip_discard closes the archive without writing anything back.
    zip_discard(archive);
}

XlsxTable::XlsxTable(const QString &path, const QString &sheet)
    : m_path(path)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        // Failures to open or read the file are reported as unreadable; every other libzip error
        // means a damaged zip, and damaged throws.
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ)
            throw Error(QStringLiteral("无法读取 %1").arg(QDir::toNativeSeparators(path)));
        damaged(QStringLiteral("文件不完整或已损坏"));
    }
    // The archive is owned from here on, so later throws close it through ZipCloser.
    m_archive.reset(archive);
    // A zip without xl/workbook.xml is some other archive and is refused.
    if (zip_name_locate(archive, "xl/workbook.xml", 0) < 0)
        throw Error(QStringLiteral("%1 是 zip 压缩文件，但不是 Excel 工作簿").arg(QDir::toNativeSeparators(path)));

    // Order matters. sheetEntry also reads the date system, and the shared strings and styles must
    // be complete before any cell is read, so both are loaded before the sheet member is attached
    // to the streaming reader.
    m_sheet = openEntry(sheetEntry(sheet), true);
    readSharedStrings();
    readStyles();
    m_xml.setDevice(m_sheet.get());
    SourceRow first;
    // The header is the first row with any non-empty cell.
    if (!next(first))
        throw Error(QStringLiteral("工作表是空的，没有可导入的内容"));
    for (const SourceCell &cell : first.cells)
        m_header << (cell.kind == SourceCell::Kind::Number ? QString::number(cell.number) : cell.text.trimmed());
}

XlsxTable::~XlsxTable()
{
    // Detaches the reader from the sheet device before the members are torn down.
    m_xml.setDevice(nullptr);
}

void XlsxTable::damaged(const QString &reason) const
{
    // Always throws, so callers use it as the end of their path.
    throw Error(QStringLiteral("%1 不是可读的 Excel 工作簿：%2").arg(QDir::toNativeSeparators(m_path), reason));
}

std::unique_ptr<ZipEntryDevice> XlsxTable::openEntry(const QString &name, bool required)
{
    const QByteArray entry = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A missing member raises only when it is required; optional ones such as the shared strings
    // or styles give nullptr.
    if (zip_stat(m_archive.get(), entry.constData(), 0, &stat) != 0) {
        if (required)
            damaged(QStringLiteral("缺少 %1").arg(name));
        return nullptr;
    }
    zip_file_t *file = zip_fopen(m_archive.get(), entry.constData(), 0);
    if (!file)
        damaged(QString::fromUtf8(zip_error_strerror(zip_get_error(m_archive.get()))));
    // The size is kept only when the stat marks it valid; 0 makes progress report 0.
    return std::make_unique<ZipEntryDevice>(file, (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0);
}

// The archive member of the named sheet (or the first), through the
// workbook's relationships.
QString XlsxTable::sheetEntry(const QString &sheet)
{
    QString relation;
    QStringList names;
    {
        // The workbook member is read in its own scope, so it is closed before the relationships
        // are opened.
        auto workbook = openEntry(QStringLiteral("xl/workbook.xml"), true);
        QXmlStreamReader xml(workbook.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"workbookPr") {
                const QStringView date1904 = xml.attributes().value(QLatin1String("date1904"));
                // The 1904 date system is picked up here for readCell's date conversion; "1" and
                // "true" both switch it on.
                m_date1904 = date1904 == u"1" || date1904 == u"true";
            } else if (xml.name() == u"sheet") {
                const QString name = xml.attributes().value(QLatin1String("name")).toString();
                names << name;
                // The first sheet listed is taken when no name was requested, and otherwise the
                // first exact match.
                if (relation.isEmpty() && (sheet.isEmpty() || name == sheet)) {
                    // The attribute is matched by its local name, so the namespaced r:id is found
                    // whatever prefix the file binds.
                    for (const QXmlStreamAttribute &attribute : xml.attributes())
                        if (attribute.name() == u"id")
                            relation = attribute.value().toString();
                }
            }
        }
        if (xml.hasError())
            damaged(xml.errorString());
    }
    if (relation.isEmpty()) {
        if (!sheet.isEmpty())
            throw Error(QStringLiteral("工作簿中没有工作表 '%1'（有：%2）").arg(sheet, names.join(u'、')));
        throw Error(QStringLiteral("工作簿中没有工作表"));
    }
    auto relations = openEntry(QStringLiteral("xl/_rels/workbook.xml.rels"), true);
    QXmlStreamReader xml(relations.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Relationship" && xml.attributes().value(QLatin1String("Id")) == relation) {
            const QString target = xml.attributes().value(QLatin1String("Target")).toString();
            // An absolute target drops its leading slash, and a relative one is taken from xl/:
            // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
            // "xl/worksheets/sheet1.xml".
            return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
        }
    }
    // damaged throws, so the function never returns without a member name.
    damaged(QStringLiteral("找不到工作表 '%1' 的内容").arg(sheet));
}

void XlsxTable::readSharedStrings()
{
    auto strings = openEntry(QStringLiteral("xl/sharedStrings.xml"), false);
    // A workbook without shared strings is allowed; any s cell then points past the empty table
    // and is refused in readCell.
    if (!strings)
        return;
    QXmlStreamReader xml(strings.get());
    while (!xml.atEnd()) {
        xml.readNext();
        // Each si takes the next index, which is how s cells refer to it.
        if (xml.isStartElement() && xml.name() == u"si")
            m_sharedStrings.push_back(readStringItem(xml));
    }
    // A zip read failure is reported ahead of the XML error it causes.
    if (xml.hasError())
        damaged(strings->failure().isEmpty() ? xml.errorString() : strings->failure());
}

void XlsxTable::readStyles()
{
    auto styles = openEntry(QStringLiteral("xl/styles.xml"), false);
    // Without styles.xml no style counts as a date, so date serials import as plain numbers.
    if (!styles)
        return;
    std::vector<std::pair<int, bool>> customFormats;
    QXmlStreamReader xml(styles.get());
    bool inCellFormats = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"numFmt") {
                // Custom formats are matched only against xf entries read after them.
                customFormats.emplace_back(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                           isDateFormatCode(xml.attributes().value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == u"cellXfs") {
                // Only xf entries inside cellXfs are collected, so positions in the list are the
                // style indexes that cells give in s; the xf entries of cellStyleXfs are left out.
                inCellFormats = true;
            } else if (inCellFormats && xml.name() == u"xf") {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                bool date = isBuiltInDateFormat(id);
                // A custom format overrides a built-in one with the same id, and a later custom
                // entry overrides an earlier one.
                for (const auto &[customId, customDate] : customFormats)
                    if (customId == id)
                        date = customDate;
                m_dateStyles.push_back(date);
            }
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            inCellFormats = false;
        }
    }
    if (xml.hasError())
        damaged(styles->failure().isEmpty() ? xml.errorString() : styles->failure());
}

bool XlsxTable::next(SourceRow &row)
{
    for (;;) {
        if (!readRow(row))
            return false;
        // Rows whose cells are all Empty, rows with no cells included, are skipped.
        for (const SourceCell &cell : row.cells)
            if (cell.kind != SourceCell::Kind::Empty)
                return true;
    }
}

bool XlsxTable::readRow(SourceRow &row)
{
    // Starts with no cells; readCell grows the vector up to the last column it fills.
    row.cells.clear();
    while (!m_xml.atEnd()) {
        m_xml.readNext();
        if (m_xml.isStartElement()) {
            if (m_xml.name() == u"row") {
                bool ok = false;
                const qint64 number = m_xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
                row.line = ok ? number : m_nextLine;
                m_nextLine = row.line + 1;
                // Line numbers beyond the largest sheet Excel writes are refused.
                if (row.line > kMaxSheetRows)
                    throw Error(QStringLiteral("工作表超过 %1 行，Excel 工作表不会有这么多行")
                                    .arg(kMaxSheetRows));
                int nextColumn = 0;
                // Reads the row's children up to its end; anything besides c is skipped whole.
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"c")
                        readCell(row, nextColumn);
                    else
                        m_xml.skipCurrentElement();
                }
                // A broken row leaves the loop for the damaged report below.
                if (m_xml.hasError())
                    break;
                return true;
            }
            // A mergeCell met while scanning for the next row refuses the whole sheet and names
            // the merged range.
            if (m_xml.name() == u"mergeCell")
                throw Error(QStringLiteral("工作表有合并的单元格（%1）：请先取消合并，使每行每列各有自己的值")
                                .arg(m_xml.attributes().value(QLatin1String("ref")).toString()));
        }
    }
    if (m_xml.hasError())
        damaged(m_sheet->failure().isEmpty() ? m_xml.errorString() : m_sheet->failure());
    // The end of the sheet XML without an error ends the rows.
    return false;
}

void XlsxTable::readCell(SourceRow &row, int &nextColumn)
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    int column = columnOfReference(attributes.value(QLatin1String("r")));
    // A cell without a usable reference takes the column after the previous cell: after C5, an
    // unreferenced cell lands in column D.
    if (column < 0)
        column = nextColumn;
    // A column beyond Excel's widest sheet counts as damage.
    if (column >= kMaxSheetColumns)
        damaged(QStringLiteral("单元格 %1 超出工作表的范围").arg(attributes.value(QLatin1String("r")).toString()));
    nextColumn = column + 1;
    const QStringView typeView = attributes.value(QLatin1String("t"));
    const QString type = typeView.toString();
    // A missing or unreadable s gives style 0.
    const qsizetype style = attributes.value(QLatin1String("s")).toInt();
    QString value;
    QString formula;
    bool hasValue = false;
    QString inlineText;
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() == u"v") {
            value = m_xml.readElementText();
            hasValue = true;
        } else if (m_xml.name() == u"f") {
            formula = m_xml.readElementText();
            // An f element without text still marks the cell as a formula, through the
            // placeholder.
            if (formula.isEmpty())
                formula = QStringLiteral("(共享公式)");
        } else if (m_xml.name() == u"is") {
            inlineText = readStringItem(m_xml);
            hasValue = true;
        } else {
            m_xml.skipCurrentElement();
        }
    }
    // A formula never calculated has no value, or an empty one.
    if (!formula.isEmpty() && value.isEmpty() && type != u"str" && type != u"inlineStr")
        hasValue = false;
    SourceCell cell;
    // A cell with neither a value nor a formula stays Empty.
    if (!hasValue) {
        if (!formula.isEmpty()) {
            cell.kind = SourceCell::Kind::Formula;
            cell.text = u'=' + formula;
        }
    } else if (type == u"s") {
        const qsizetype index = value.toLongLong();
        // Text that is not a number reads as index 0, so it too is refused when the table is
        // empty.
        if (index < 0 || size_t(index) >= m_sharedStrings.size())
            damaged(QStringLiteral("单元格引用了不存在的字符串 %1").arg(value));
        cell.kind = SourceCell::Kind::Text;
        cell.text = m_sharedStrings[size_t(index)];
    } else if (type == u"inlineStr") {
        cell.kind = SourceCell::Kind::Text;
        cell.text = inlineText;
    } else if (type == u"str" || type == u"e") {
        // Formula string results and error values such as "#DIV/0!" come through as their text.
        cell.kind = SourceCell::Kind::Text;
        cell.text = value;
    } else if (type == u"b") {
        cell.kind = SourceCell::Kind::Boolean;
        // Only "1" counts as true; any other value is false.
        cell.number = value.trimmed() == u"1" ? 1 : 0;
    } else if (type == u"d") {
        // ISO date-times come with a T, which is replaced by a space for parseStorageDate; text it
        // refuses stays Text.
        const QByteArray iso = value.toLatin1().replace('T', ' ');
        const auto key = fieldtext::parseStorageDate(iso.constData(), int(iso.size()));
        cell.kind = key ? SourceCell::Kind::Date : SourceCell::Kind::Text;
        cell.dateKey = key.value_or(0);
        cell.text = value;
    } else {
        bool ok = false;
        double number = 0;
        // The plain parser is tried first, and QString's general one only for text it refuses,
        // such as "+5".
        if (const auto plain = plainNumber(value)) {
            number = *plain;
            ok = true;
        } else {
            number = value.toDouble(&ok);
        }
        // Text that neither parser reads as a number is kept as Text.
        if (!ok) {
            cell.kind = SourceCell::Kind::Text;
            cell.text = value;
        } else if (style >= 0 && size_t(style) < m_dateStyles.size() && m_dateStyles[size_t(style)]
                   && number >= 0 && number < 2958466) {
            // Serial days: the 1900 system counts the 29 February 1900 that
            // never was, so its days before 1 March 1900 are one off the
            // 30 December 1899 base; times alone count from that base.
            double days = number;
            QDate base = m_date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
            // Only serials from 1 up to 61 get the shift; 0 and times alone, below 1, stay on the
            // base.
            if (!m_date1904 && number >= 1 && number < 61)
                days += 1;
            // In the 1900 system, 1.25 becomes 2.25 days, so whole is 2 and ms is 0.25 ×
            // 86,400,000 = 21,600,000, six in the morning two days after the base.
            qint64 whole = qint64(std::floor(days));
            qint64 ms = std::llround((days - double(whole)) * double(kMsPerDay));
            // Rounding can reach a full day: a fraction of 0.9999999999 rounds to 86,400,000 ms,
            // which carries into the next day as midnight.
            if (ms >= kMsPerDay) {
                ++whole;
                ms -= kMsPerDay;
            }
            cell.kind = SourceCell::Kind::Date;
            cell.dateKey = fieldtext::dateKey(base.addDays(whole), QTime::fromMSecsSinceStartOfDay(int(ms)));
        } else {
            // Numbers in a non-date style, or outside the date range, stay numbers.
            cell.kind = SourceCell::Kind::Number;
            cell.number = number;
        }
    }
    // Columns skipped in the XML leave Empty cells in between; a second cell in the same column
    // replaces the first.
    if (size_t(column) >= row.cells.size())
        row.cells.resize(size_t(column) + 1);
    row.cells[size_t(column)] = std::move(cell);
}

double XlsxTable::progress() const
{
    // The share of the sheet member's inflated bytes read so far, or 0 while its size is unknown.
    return m_sheet->entrySize() > 0 ? double(m_sheet->consumed()) / double(m_sheet->entrySize()) : 0.0;
}

} // namespace zarn
