/*
 * Joins the PDF parts written by Qt into one file and repairs their text along the way. record(),
 * beginPage() and drawn() build each part's GlyphTexts while it is painted, and save() and load()
 * can carry it between processes. The record becomes a PartRepair whose hooks PdfJoin calls as it
 * writes: repairFont rewrites each composite font's ToUnicode map from the recorded characters,
 * and markOthers wraps glyphs that the map cannot give in ActualText spans. Page and run numbers
 * in the record count from 1 within each part, the same way PdfJoin numbers a part's pages and
 * markOthers counts text objects. qpdf's own exceptions become Error.
 */
#include "platform/reporting/pdffile.h"

#include "platform/reporting/pdfjoin.h"
#include "platform/reporting/windowedfilesource.h"

#include "platform/db/errors.h"
#include "platform/db/fileerrortext.h"
#include "platform/db/pendingfile.h"

#include <QFile>
#include <QGlyphRun>
#include <QSaveFile>
#include <QtEndian>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace zarn::pdf {

namespace {

// Every failure while joining ends here, as an Error whose message names the PDF. writeRepaired
// lets these pass through unchanged.
[[noreturn]] void fail(const QString &what)
{
    throw Error(QStringLiteral("无法写入 PDF 文件：%1").arg(what));
}

// The PostScript name of a font (name 6 of its name table), which Qt's PDF
// writer gives as the font's BaseFont.
std::string postscriptName(const QRawFont &font)
{
    const QByteArray table = font.fontTable("name");
    auto word = [&table](qsizetype at) {
        return at >= 0 && at + 2 <= table.size() ? int(qFromBigEndian<quint16>(table.constData() + at)) : 0;
    };
    // The name table's header holds the record count at byte 2 and the offset of the string
    // storage at byte 4. Records of 12 bytes start at byte 6. word() reads any position outside
    // the table as 0, so a short or missing table gives no records and an empty name.
    const int count = word(2), strings = word(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + 12 * qsizetype(i);
        // Each record holds its platform at +0, name id at +6, string length at +8 and string
        // offset, counted from the storage, at +10.
        const int platform = word(record), nameId = word(record + 6), length = word(record + 8),
                  offset = word(record + 10);
        if (nameId != 6 || strings + offset + length > table.size())
            continue;
        const char *bytes = table.constData() + strings + offset;
        if (platform == 3 || platform == 0) { // UTF-16, big-endian; the name is ASCII
            std::string name;
            // Keeps the low byte of each UTF-16 unit; a trailing odd byte is dropped.
            for (int k = 0; k + 1 < length; k += 2)
                name.push_back(bytes[k + 1]);
            return name;
        }
        if (platform == 1)
            return std::string(bytes, size_t(length));
    }
    return {};
}

void appendHex(std::string &out, char32_t c)
{
    char buffer[16];
    // A character in the basic plane takes four hex digits; above it, the UTF-16 surrogate pair is
    // written, so U+20000 becomes D840DC00.
    if (c < 0x10000)
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
    else
        std::snprintf(buffer, sizeof buffer, "%04X%04X", unsigned(QChar::highSurrogate(c)),
                      unsigned(QChar::lowSurrogate(c)));
    out += buffer;
}

// A font's map from glyph numbers to text, in blocks of at most 100
// entries as the format asks.
std::string toUnicodeMap(const std::vector<char32_t> &text)
{
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<quint32> numbers;
    // Glyph 0 and glyphs with no single character (text 0) get no entry. Numbers above FFFF lie
    // outside the code space and are left out.
    for (size_t number = 1; number < text.size() && number <= 0xffff; ++number)
        if (text[number] != 0)
            numbers.push_back(quint32(number));
    constexpr size_t kBlock = 100;
    // For example, 250 mapped glyphs give blocks of 100, 100 and 50 entries.
    for (size_t start = 0; start < numbers.size(); start += kBlock) {
        const size_t end = std::min(numbers.size(), start + kBlock);
        out += std::to_string(end - start) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            out += '<';
            appendHex(out, numbers[i]);
            out += "> <";
            appendHex(out, text[numbers[i]]);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Rewrites the ToUnicode map of a composite font the report drew with.
void repairFont(QPDFObjectHandle &font, const GlyphTexts &texts)
{
    // This runs on every dictionary and stream written, so any object other than a Type0 font with
    // a ToUnicode stream and a named BaseFont passes untouched.
    if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0"))
        return;
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    QPDFObjectHandle baseFont = font.getKey("/BaseFont");
    if (!toUnicode.isStream() || !baseFont.isName())
        return;
    // substr(1) drops the name's leading slash so that it matches the PostScript name that
    // record() stored.
    const std::vector<char32_t> &text = texts.font(baseFont.getName().substr(1));
    if (text.empty())
        return; // not drawn by the report: left as it is
    // The map is given with a null filter and null parameters, so PdfJoin::writeObject treats it
    // as unfiltered and deflates it as it writes it.
    toUnicode.replaceStreamData(toUnicodeMap(text), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// Marks glyphs of one page's content with the text they stand for. Qt's
// PDF writer puts each glyph run drawn in a text object of its own ("BT" to
// "ET") and each glyph in a "<code> Tj" of its own.
void markOthers(QPDFPageObjectHelper &page, std::vector<std::pair<int, GlyphTexts::Other>> marks)
{
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    // A page whose /Contents is not a single stream is left unmarked.
    if (!contents.isStream() || marks.empty())
        return;
    const std::shared_ptr<Buffer> data = contents.getStreamData(qpdf_dl_generalized);
    const std::string in(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    // Sorting by run and then by glyph lets a single pass through the content meet the marks in
    // order.
    std::sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) {
        return std::pair(a.first, a.second.glyph) < std::pair(b.first, b.second.glyph);
    });
    std::string out;
    size_t at = 0;
    int run = 0;
    auto mark = marks.begin();
    // Each pass takes the next BT…ET text object as the next run, counting from 1 as
    // GlyphTexts::drawn() does. When the marks run out or no text object remains, the rest of the
    // content is copied as it is.
    while (mark != marks.end()) {
        const size_t begin = in.find("BT\n", at);
        if (begin == std::string::npos)
            break;
        const size_t end = in.find("ET\n", begin);
        if (end == std::string::npos)
            break;
        ++run;
        out.append(in, at, begin - at);
        at = begin;
        // glyph counts the Tj operators already passed in this run, so later marks in the same run
        // search on from the previous one.
        int glyph = -1;
        while (mark != marks.end() && mark->first == run) {
            // The glyph's "<code> Tj".
            size_t show = at;
            // For example, a mark with glyph 2 stops at the third "> Tj" after BT. A match beyond
            // ET means the content and the record disagree, and the whole join fails.
            while (glyph < mark->second.glyph) {
                show = in.find("> Tj", show + 1);
                if (show == std::string::npos || show > end)
                    fail(QStringLiteral("无法标注页面文字"));
                ++glyph;
            }
            // The span wraps the whole "<code> Tj", from its opening angle bracket to the end of
            // "Tj", which is 4 characters past show.
            const size_t open = in.rfind('<', show);
            out.append(in, at, open - at);
            std::string text;
            appendHex(text, mark->second.text);
            // The hex string starts with FEFF, the byte order mark that UTF-16 text strings in PDF
            // carry.
            out += "/Span <</ActualText <FEFF" + text + ">>> BDC ";
            out.append(in, open, show + 4 - open);
            out += " EMC";
            at = show + 4;
            ++mark;
        }
        out.append(in, at, end - at);
        at = end;
        // Marks with a run number below the current one cannot match any text object, so they are
        // skipped.
        while (mark != marks.end() && mark->first < run)
            ++mark;
    }
    out.append(in, at, std::string::npos);
    // The replacement is unfiltered, so PdfJoin deflates it when it writes the stream.
    contents.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// Hands what qpdf writes to a Qt device.
class DevicePipeline final : public Pipeline
{
public:
    // This pipeline has no next stage; it ends the chain.
    DevicePipeline(QIODevice &device, const QString &name)
        : Pipeline("zarn device", nullptr), m_device(device), m_name(name)
    {
    }
    // write() returns nothing, so a short write is reported by throwing, and the exception unwinds
    // through PdfJoin to writeRepaired.
    void write(unsigned char const *data, size_t length) override
    {
        if (m_device.write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        {
            // A checked file knows the system's reason in the user's words.
            if (auto *checked = dynamic_cast<CheckedSaveFile *>(&m_device))
                checked->fail();
            fail(QStringLiteral("无法写入 %1：%2").arg(m_name, m_device.errorString()));
        }
    }
    // Nothing is buffered here. Committing the file is left to the caller, for example
    // CheckedSaveFile::commitOrThrow().
    void finish() override {}

private:
    QIODevice &m_device;
    QString m_name;
};

} // namespace

// The repairs of one part, made to its objects as they are written: every
// font's text map, and the marks on the pages that need them.
class PartRepair
{
public:
    // The marks are grouped by page once, so each page finds its own marks with a single map
    // lookup.
    explicit PartRepair(const GlyphTexts &texts)
        : m_texts(texts)
    {
        for (const GlyphTexts::Marked &m : texts.m_marked)
            m_byPage[m.page].emplace_back(m.run, m.other);
    }
    // PdfJoin calls this before it writes each page, passing the page's number within the part,
    // counting from 1. The marks are moved out and erased, so each page's content is marked at
    // most once.
    void page(QPDFObjectHandle &page, int number)
    {
        const auto marks = m_byPage.find(number);
        if (marks == m_byPage.end())
            return;
        QPDFPageObjectHelper helper(page);
        markOthers(helper, std::move(marks->second));
        m_byPage.erase(marks);
    }
    // This is called for every dictionary and stream written; repairFont ignores everything except
    // composite fonts.
    void object(QPDFObjectHandle &object) { repairFont(object, m_texts); }

private:
    const GlyphTexts &m_texts;
    std::map<int, std::vector<std::pair<int, GlyphTexts::Other>>> m_byPage;
};

std::vector<GlyphTexts::Other> GlyphTexts::record(const QGlyphRun &run, const std::vector<char32_t> &texts)
{
    const QRawFont raw = run.rawFont();
    // Each distinct QRawFont's PostScript name is read once and cached. Fonts that share a name
    // also share one map.
    auto name = m_names.constFind(raw);
    if (name == m_names.constEnd())
        name = m_names.insert(raw, postscriptName(raw));
    Font &font = m_fonts[*name];
    const QList<quint32> glyphs = run.glyphIndexes();
    std::vector<Other> others;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // Characters missing from texts count as 0, meaning the glyph stands for no single
        // character.
        const char32_t text = size_t(i) < texts.size() ? texts[size_t(i)] : 0;
        // A glyph seen for the first time takes the next number, which is its place in text. In a
        // fresh font glyph 0 holds number 0, so the first new glyph gets 1. A glyph seen before
        // keeps its number and its first character; if it now stands for a different nonzero
        // character, that occurrence becomes an Other.
        const auto [at, added] = font.number.emplace(glyphs[i], quint32(font.text.size()));
        if (added)
            font.text.push_back(text);
        else if (text != 0 && font.text[at->second] != text)
            others.push_back(Other{int(i), text});
    }
    return others;
}

void GlyphTexts::beginPage()
{
    // Pages count from 1 and runs restart on each page, matching PdfJoin's page numbers and the
    // way markOthers counts runs.
    ++m_page;
    m_run = 0;
}

void GlyphTexts::drawn(const std::vector<Other> &others)
{
    // drawn() must come once for every run drawn, even a run with no others; otherwise the run
    // numbers drift away from the content's text objects.
    ++m_run;
    for (const Other &other : others)
        m_marked.push_back(Marked{m_page, m_run, other});
}

const std::vector<char32_t> &GlyphTexts::font(const std::string &postscriptName) const
{
    // The shared empty vector lets callers test empty(). A drawn font always has at least the
    // entry for glyph 0.
    static const std::vector<char32_t> none;
    const auto it = m_fonts.find(postscriptName);
    return it == m_fonts.end() ? none : it->second.text;
}

QByteArray GlyphTexts::save() const
{
    // One line per font: its name, then the character of each glyph number in hex.
    QByteArray out;
    for (const auto &[name, font] : m_fonts) {
        out += QByteArray::fromStdString(name);
        for (char32_t c : font.text)
            out += ' ' + QByteArray::number(quint32(c), 16);
        out += '\n';
    }
    // After the fonts come the marks, one line each: "@", page, run, glyph, then the character in
    // hex.
    for (const Marked &m : m_marked)
        out += "@ " + QByteArray::number(m.page) + ' ' + QByteArray::number(m.run) + ' '
            + QByteArray::number(m.other.glyph) + ' ' + QByteArray::number(quint32(m.other.text), 16) + '\n';
    return out;
}

GlyphTexts GlyphTexts::load(const QByteArray &data)
{
    GlyphTexts result;
    for (const QByteArray &line : data.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // A five-word line starting with "@" is a mark. Any other line with a name and at least
        // one character is a font, and its list replaces the default one, including glyph 0, which
        // save() writes first. The glyph-number map is not restored.
        if (words.size() == 5 && words[0] == "@") {
            result.m_marked.push_back(
                Marked{words[1].toInt(), words[2].toInt(), Other{words[3].toInt(), char32_t(words[4].toUInt(nullptr, 16))}});
            continue;
        }
        if (words.size() < 2)
            continue;
        Font &font = result.m_fonts[words[0].toStdString()];
        font.text.clear();
        for (qsizetype i = 1; i < words.size(); ++i)
            font.text.push_back(char32_t(words[i].toUInt(nullptr, 16)));
    }
    return result;
}

void writeRepaired(const QStringList &parts, const std::vector<GlyphTexts> &texts, const QString &target)
{
    // The target is checked before anything is written. The save file is committed only after the
    // whole join has finished, so an exception skips commitOrThrow().
    refuseOpenLedgersAsTarget(target);
    CheckedSaveFile file(target);
    file.openOrThrow();
    writeRepaired(parts, texts, file, target);
    file.commitOrThrow();
}

void writeRepaired(const QStringList &parts, const std::vector<GlyphTexts> &texts, QIODevice &file,
                   const QString &target)
{
    // There must be one record for each part; a mismatch fails before any byte is written.
    if (size_t(parts.size()) != texts.size())
        fail(QStringLiteral("没有页"));
    writeRepaired(parts, [&texts](qsizetype part) { return texts[size_t(part)]; }, file, target);
}

QString glyphsPathOf(const QString &part)
{
    return part + QStringLiteral(".glyphs");
}

void writeRepaired(const QStringList &parts, QIODevice &file, const QString &target)
{
    const auto textsOf = [&parts](qsizetype part) {
        // The record file is opened only when its part is reached. A missing record fails the
        // whole join with the system's message.
        QFile glyphs(glyphsPathOf(parts[part]));
        if (!glyphs.open(QIODevice::ReadOnly))
            fail(glyphs.errorString());
        return GlyphTexts::load(glyphs.readAll());
    };
    writeRepaired(parts, textsOf, file, target);
}

void writeRepaired(const QStringList &parts, const std::function<GlyphTexts(qsizetype)> &textsOf, QIODevice &file,
                   const QString &target)
{
    // Without this check, PdfJoin::finish would throw for having no document.
    if (parts.isEmpty())
        fail(QStringLiteral("没有页"));
    try {
        // Each part keeps its own fonts (its glyph numbers are its own); the
        // pages' streams go through as Qt compressed them.
        DevicePipeline pipeline(file, target);
        PdfJoin join(pipeline);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Each part is parsed into its own QPDF, which lives only through its addDocument().
            // PdfJoin writes and releases objects as it goes.
            QPDF document;
            document.processInputSource(std::make_shared<WindowedFileSource>(parts[i]));
            const GlyphTexts texts = textsOf(i);
            PartRepair repair(texts);
            // The hooks point at this iteration's repair. They are set again before every
            // addDocument(), the only call that uses them.
            join.beforePage = [&repair](QPDFObjectHandle &page, int number) { repair.page(page, number); };
            join.beforeObject = [&repair](QPDFObjectHandle &object) { repair.object(object); };
            join.addDocument(document);
        }
        // Writes the joined page tree, the cross-reference section and the trailer, then finishes
        // the pipeline.
        join.finish();
    } catch (const Error &) {
        throw;
    } catch (const std::exception &error) {
        fail(QString::fromLocal8Bit(error.what())); // qpdf's own errors
    }
}

} // namespace zarn::pdf
