/*
 * Writes a one-sheet xlsx workbook straight into a zip archive. The constructor stores the fixed
 * package parts, writeHeader opens the sheet entry and writes column widths and the caption row,
 * callers then write each row between beginRow and endRow, and finish closes the sheet and the
 * archive. The sheet's XML builds up in m_xml and goes to the zip in pieces once a row end leaves
 * it at kPieceSize or more. m_sent counts those bytes against the zip's 4 GiB limit. Each cell is
 * either an inline string or a numeric value, with a style index into the cellXfs of kStyles.
 * Empty texts and nulls write no cell at all.
 */
#include "data/xlsxsheet.h"

#include "data/sheettext.h"
#include "data/ziparchive.h"
#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"

#include <QDir>
#include <charconv>

namespace zarn {

namespace {

// A sheet holds 1,048,576 rows, the caption row among them.
constexpr qint64 kSheetRows = 1048576;
// The sheet's XML is packed in pieces of about this size.
constexpr size_t kPieceSize = 1 << 20;
// A zip entry without zip64 records holds less than 4 GiB.
constexpr quint64 kMostSheetBytes = 0xFFFFFFFFull - kPieceSize;
// Deflate's fastest level: the sheet's XML packs about three times as fast
// as at the default level, into a file about a quarter larger.
constexpr int kSheetLevel = 1;

// writeDate divides a date key by this to get a Julian day number, so the keys are milliseconds on
// that day count.
constexpr qint64 kMsPerDay = 86400000;
// Day 0 of the spreadsheet's date numbers is 1899-12-30 as a Julian day.
constexpr qint64 kSerialEpoch = 2415019;
// Before 1900-03-01 the spreadsheet counts a 29 February 1900 that never was;
// such dates, and those past 9999, are written as texts.
constexpr double kFirstSerial = 61;
constexpr double kLastSerial = 2958466;

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRelations =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

constexpr std::string_view kWorkbookRelations =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<workbookPr/><bookViews><workbookView/></bookViews>"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";

// The cell formats, in the order of XlsxSheet::Style.
constexpr std::string_view kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"4\">"
    "<numFmt numFmtId=\"164\" formatCode=\"0.0000\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"&quot;¥&quot;#,##0.00;&quot;¥&quot;-#,##0.00\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"yyyy/m/d\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"yyyy/m/d h:mm:ss\"/>"
    "</numFmts>"
    "<fonts count=\"2\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "</fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"6\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";

constexpr std::string_view kSheetStart =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
    "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
    "<selection pane=\"bottomLeft\"/></sheetView></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/>";

constexpr std::string_view kSheetEnd =
    "</sheetData>"
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "</worksheet>";

// Every package part starts with the same XML declaration.
std::string part(std::string_view xml)
{
    std::string text(kXmlDeclaration);
    text += xml;
    return text;
}

// "A" … "Z", "AA" …
std::string columnName(int column)
{
    std::string name;
    // Bijective base 26: column 27 gives n 28, so 'B' and then n 1 gives 'A', which makes "AB";
    // column 25 gives "Z".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// A width in digits as the spreadsheet stores it: the pixels a column of
// that many digits takes with its margins (a digit 7 pixels wide, 5 pixels
// of margin), in 256ths of a digit.
double storedWidth(double digits)
{
    constexpr int kDigitPixels = 7;
    constexpr int kMarginPixels = 5;
    // Example: 10 digits is 70 + 5 = 75 pixels, and 75 / 7 × 256 truncates to 2742, which is
    // stored as 10.7109375. Below one digit the margin shrinks with the width: 0.5 gives 6 pixels.
    const int pixels = digits < 1 ? int(digits * (kDigitPixels + kMarginPixels) + 0.5)
                                  : int(digits * kDigitPixels + 0.5) + kMarginPixels;
    return double(int(double(pixels) / kDigitPixels * 256.0)) / 256.0;
}

void appendNumber(std::string &out, double value)
{
    char digits[32];
    // to_chars without a precision writes the shortest text that reads back as the same double.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendNumber(std::string &out, qint64 value)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Valid UTF-8 as the text of an element. Control characters, which XML
// cannot carry, and the noncharacters U+FFFE and U+FFFF are written as the
// spreadsheet's escapes ("_x000D_"); tab and line feed stay as they are.
void appendEscaped(std::string &out, std::string_view text)
{
    size_t run = 0;
    // Copies the untouched run up to `at`, appends the replacement, and resumes after the `length`
    // bytes it replaced.
    auto escape = [&](size_t at, std::string_view with, size_t length) {
        out.append(text.data() + run, at - run);
        out += with;
        run = at + length;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of multibyte characters are all 0x80 or more, so they pass in the run. 0xEF is
        // stopped because it leads U+F000 to U+FFFF.
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != 0xEF)
            continue;
        if (c == '&') {
            escape(i, "&amp;", 1);
        } else if (c == '<') {
            escape(i, "&lt;", 1);
        } else if (c == '>') {
            escape(i, "&gt;", 1);
        } else if (c == 0xEF) {
            // U+FFFE and U+FFFF are EF BF BE and EF BF BF; masking the last byte's low bit tests
            // both. Other sequences led by EF stay in the run.
            if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF
                && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
                escape(i, static_cast<unsigned char>(text[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_", 3);
        } else if (c != '\t' && c != '\n') {
            constexpr char kHex[] = "0123456789ABCDEF";
            // Example: a carriage return, 0x0D, becomes "_x000D_".
            const char code[] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
            escape(i, std::string_view(code, sizeof code), 1);
        }
    }
    out.append(text.data() + run, text.size() - run);
}

} // namespace

XlsxSheet::XlsxSheet(const QString &path, const QString &shownName)
    : m_shownName(shownName), m_zip(std::make_unique<ZipArchive>(path, shownName))
{
    // The fixed parts are stored whole here; only the sheet entry is streamed.
    m_zip->addEntry("[Content_Types].xml", part(kContentTypes));
    m_zip->addEntry("_rels/.rels", part(kPackageRelations));
    m_zip->addEntry("xl/workbook.xml", part(kWorkbook));
    m_zip->addEntry("xl/_rels/workbook.xml.rels", part(kWorkbookRelations));
    m_zip->addEntry("xl/styles.xml", part(kStyles));
    // Room for one piece plus the rest of the row that carried it past kPieceSize, so the buffer
    // seldom has to grow.
    m_xml.reserve(kPieceSize + (64 << 10));
}

XlsxSheet::~XlsxSheet() = default;

void XlsxSheet::writeHeader(const std::vector<ExportColumn> &columns)
{
    // The entry stays open until finish, and every later row is streamed into it.
    m_zip->beginEntry("xl/worksheets/sheet1.xml", kSheetLevel);
    m_xml = kXmlDeclaration;
    m_xml += kSheetStart;
    m_columnNames.clear();
    if (!columns.empty())
        m_xml += "<cols>";
    for (int i = 0; i < int(columns.size()); ++i) {
        // Names are kept so that each cell reference appends a stored string instead of
        // recomputing it.
        m_columnNames.push_back(columnName(i));
        m_xml += "<col min=\"";
        appendNumber(m_xml, qint64(i + 1));
        m_xml += "\" max=\"";
        appendNumber(m_xml, qint64(i + 1));
        m_xml += "\" width=\"";
        appendNumber(m_xml, storedWidth(columns[size_t(i)].width));
        m_xml += "\" customWidth=\"1\"/>";
    }
    if (!columns.empty())
        m_xml += "</cols>";
    m_xml += "<sheetData>";
    // The caption row becomes row 1, so m_row counts every row written, the caption included.
    m_row = 0;
    beginRow();
    for (int i = 0; i < int(columns.size()); ++i) {
        const QByteArray caption = columns[size_t(i)].caption.toUtf8();
        writeCellText(i, Header, std::string_view(caption.constData(), size_t(caption.size())));
    }
    endRow();
}

void XlsxSheet::beginRow()
{
    // The test comes before the increment: once m_row reaches kSheetRows the last row is taken.
    // The message gives one row fewer because the caption uses one.
    if (m_row >= kSheetRows)
        throw Error(QStringLiteral("无法写入 %1：Excel 工作表最多容纳 %2 行数据，请导出为 CSV 文件")
                        .arg(QDir::toNativeSeparators(m_shownName))
                        .arg(kSheetRows - 1));
    ++m_row;
    // The row number is printed once per row and reused in each cell reference, as in "C17".
    m_rowNumberSize = int(std::to_chars(m_rowNumber, m_rowNumber + sizeof m_rowNumber, m_row).ptr - m_rowNumber);
    m_xml += "<row r=\"";
    m_xml.append(m_rowNumber, size_t(m_rowNumberSize));
    m_xml += "\">";
}

void XlsxSheet::beginCell(int column, Style style, bool text)
{
    m_xml += "<c r=\"";
    m_xml += m_columnNames[size_t(column)];
    m_xml.append(m_rowNumber, size_t(m_rowNumberSize));
    m_xml += '"';
    if (style != Plain) {
        m_xml += " s=\"";
        // The s attribute indexes cellXfs in kStyles. Adding '0' writes a single digit, which
        // covers indices up to 9.
        m_xml += char('0' + style);
        m_xml += '"';
    }
    if (text)
        m_xml += " t=\"inlineStr\"";
    m_xml += '>';
}

// A null cell writes nothing, and a missing cell reads as empty.
void XlsxSheet::writeNull(int)
{
}

void XlsxSheet::writeCellText(int column, Style style, std::string_view text)
{
    if (text.empty())
        return; // an empty text is an empty cell, as spreadsheet programs keep it
    bool cut = false;
    // The view may point into m_scratch, so it is valid only until the next call. Repairing first
    // lets cellText count valid UTF-8.
    text = cellText(validUtf8(text, m_scratch), cut);
    // Cells of a row are written one after another, so comparing with the last entry records each
    // cut row once.
    if (cut && (m_cutRows.empty() || m_cutRows.back() != m_row))
        m_cutRows.push_back(m_row);
    beginCell(column, style, true);
    // Readers drop white space around a text unless told to keep it.
    if (!text.empty() && (isXmlSpace(text.front()) || isXmlSpace(text.back())))
        m_xml += "<is><t xml:space=\"preserve\">";
    else
        m_xml += "<is><t>";
    appendEscaped(m_xml, text);
    m_xml += "</t></is></c>";
}

void XlsxSheet::writeText(int column, std::string_view text)
{
    writeCellText(column, Plain, text);
}

// `number` is copied into <v> as it is, so it must already be numeric text.
void XlsxSheet::writeNumber(int column, Style style, std::string_view number)
{
    beginCell(column, style, false);
    m_xml += "<v>";
    m_xml += number;
    m_xml += "</v></c>";
}

void XlsxSheet::writeInteger(int column, qint64 value)
{
    // The general format shows a whole number as it is.
    beginCell(column, Plain, false);
    m_xml += "<v>";
    appendNumber(m_xml, value);
    m_xml += "</v></c>";
}

void XlsxSheet::writeDecimal(int column, qint64 scaled)
{
    beginCell(column, Decimal, false);
    m_xml += "<v>";
    appendDecimalText(m_xml, scaled);
    m_xml += "</v></c>";
}

void XlsxSheet::writeAmount(int column, std::string_view value)
{
    // The value at the fen, so that every reader shows the grid's figure and
    // a sum adds only what is seen.
    writeNumber(column, Amount, value);
}

void XlsxSheet::writeDate(int column, qint64 dateKey)
{
    // Division truncates toward zero, so a negative remainder moves back one day. Example: key -1
    // gives day -1 and ms 86,399,999.
    qint64 day = dateKey / kMsPerDay;
    qint64 ms = dateKey % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    // Example: day 2,458,850 gives serial 43,831 (2020-01-01), and a noon time adds 0.5.
    const double serial = double(day - kSerialEpoch) + double(ms) / double(kMsPerDay);
    if (serial < kFirstSerial || serial >= kLastSerial) {
        // Out of range, the date is written as the program's stored date text instead of a number.
        const QByteArray text = fieldtext::dateToStorageText(dateKey).toUtf8();
        writeText(column, std::string_view(text.constData(), size_t(text.size())));
        return;
    }
    // Exact midnight gets the date-only format; any other time also shows the clock.
    beginCell(column, ms == 0 ? Date : DateTime, false);
    m_xml += "<v>";
    appendNumber(m_xml, serial);
    m_xml += "</v></c>";
}

void XlsxSheet::endRow()
{
    m_xml += "</row>";
    // Sending only at a row end keeps memory bounded and hands the zip pieces of at least
    // kPieceSize, except the last.
    if (m_xml.size() >= kPieceSize)
        send();
}

void XlsxSheet::send()
{
    // The test runs before the write, so the zip never takes bytes past the limit. m_sent counts
    // the unpacked XML already sent.
    if (m_sent + m_xml.size() > kMostSheetBytes)
        throw Error(QStringLiteral("无法写入 %1：工作表超过 4 GB，Excel 文件容纳不下，请导出为 CSV 文件")
                        .arg(QDir::toNativeSeparators(m_shownName)));
    m_zip->write(m_xml);
    m_sent += m_xml.size();
    m_xml.clear();
}

void XlsxSheet::finish()
{
    // The remainder is sent whatever its size; after the entry and archive close, nothing more may
    // be written.
    m_xml += kSheetEnd;
    send();
    m_zip->endEntry();
    m_zip->close();
}

} // namespace zarn
