/*
 * Recovers the cells FreeXL leaves empty from the BIFF8 Workbook stream of an OLE compound file.
 * readMissedCells opens the file through libgsf and walks the global records to find where the
 * named sheet's records start. It then seeks there and reads record by record up to the sheet's
 * EOF, keeping formula results and labels in a map keyed by row and column. RecordReader supplies
 * each record's type and body; u16, u32 and unicodeChars read little-endian fields out of a body,
 * giving 0 or stopping short when the body is too short.
 */
#include "data/import/xlsmissedcells.h"

#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>
#include <memory>
#include <optional>
#include <vector>

namespace zarn {

namespace {

// BIFF8 record types.
constexpr quint16 kFormula = 0x0006;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kLabel = 0x0204;
constexpr quint16 kRichLabel = 0x00D6;
constexpr quint16 kString = 0x0207;

// Deleter that drops libgsf's reference on an object, so GsfPointer releases the file, the
// container and the stream however the function leaves.
struct GObjectUnref
{
    void operator()(void *object) const { g_object_unref(object); }
};
template <typename T>
using GsfPointer = std::unique_ptr<T, GObjectUnref>;

quint16 u16(const std::vector<quint8> &bytes, size_t at)
{
    // Little-endian; a field running past the body reads as 0 rather than out of bounds.
    return at + 2 <= bytes.size() ? quint16(bytes[at] | bytes[at + 1] << 8) : 0;
}

quint32 u32(const std::vector<quint8> &bytes, size_t at)
{
    // Two little-endian halves: the bytes 01 00 02 00 give 0x00020001.
    return at + 4 <= bytes.size() ? quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16 : 0;
}

// Characters of an Excel unicode string: one byte each (the low byte of a
// UTF-16 unit) or two.
QString unicodeChars(const std::vector<quint8> &bytes, size_t at, size_t count, bool wide)
{
    QString text;
    for (size_t i = 0; i < count; ++i) {
        const size_t position = at + (wide ? 2 * i : i);
        // A character that would run past the body ends the string early, so a truncated record
        // gives a shortened name or text.
        if (position + (wide ? 2 : 1) > bytes.size())
            break;
        text += QChar(wide ? u16(bytes, position) : bytes[position]);
    }
    return text;
}

QString errorText(quint8 code)
{
    // Every code not listed shows as "#N/A".
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    default: return QStringLiteral("#N/A");
    }
}

// Reads the workbook stream record by record.
class RecordReader
{
public:
    explicit RecordReader(GsfInput *stream) : m_stream(stream) {}

    bool next(quint16 &type, std::vector<quint8> &body)
    {
        guint8 header[4];
        // Fewer than four bytes left ends the stream as if at its last record.
        if (gsf_input_remaining(m_stream) < 4 || !gsf_input_read(m_stream, 4, header))
            return false;
        type = quint16(header[0] | header[1] << 8);
        // The body length is the header's second little-endian field, so a body is at most 65,535
        // bytes; an empty body needs no read.
        body.resize(size_t(header[2] | header[3] << 8));
        return body.empty() || gsf_input_read(m_stream, body.size(), body.data());
    }
    // gsf_input_seek reports failure with TRUE, so this returns true only when the seek succeeded.
    bool seek(quint32 position) { return gsf_input_seek(m_stream, gsf_off_t(position), G_SEEK_SET) == FALSE; }

private:
    GsfInput *m_stream;
};

} // namespace

std::map<SheetCell, SourceCell> readMissedCells(const QString &path, const QString &sheet)
{
    const QString shown = QDir::toNativeSeparators(path);
    // One message serves every way the container can fail, and it is built before any of them so
    // each throw shares it.
    const Error unreadable(QStringLiteral("%1 不是可读的 Excel 工作簿：文件不完整或已损坏").arg(shown));
    // libgsf is initialised once per process, on the first call, through a function-local static.
    static const bool initialised = (gsf_init(), true);
    Q_UNUSED(initialised);
    GError *failure = nullptr;
    GsfPointer<GsfInput> file(gsf_input_stdio_new(QFile::encodeName(path).constData(), &failure));
    // The error detail is freed and dropped; only whether the object came back decides.
    if (failure)
        g_error_free(failure);
    if (!file)
        throw unreadable;
    failure = nullptr;
    GsfPointer<GsfInfile> container(gsf_infile_msole_new(file.get(), &failure));
    if (failure)
        g_error_free(failure);
    if (!container)
        throw unreadable;
    GsfPointer<GsfInput> stream(gsf_infile_child_by_name(container.get(), "Workbook"));
    if (!stream)
        throw unreadable;

    // The globals: where each sheet's records begin.
    RecordReader records(stream.get());
    quint16 type = 0;
    std::vector<quint8> body;
    qint64 sheetStart = -1;
    // The global section runs up to its own EOF. Each sheet entry holds the stream position of its
    // records at byte 0, its name length at byte 6, a wide flag in bit 0 of byte 7 and the name
    // from byte 8.
    while (records.next(type, body) && type != kEof) {
        if (type != kBoundSheet || body.size() < 8)
            continue;
        const QString name = unicodeChars(body, 8, body[6], body[7] & 1);
        // Only the first sheet with exactly this name counts.
        if (name == sheet && sheetStart < 0)
            sheetStart = u32(body, 0);
    }
    std::map<SheetCell, SourceCell> results;
    // An unknown sheet or a failed seek gives an empty map, so the caller just keeps FreeXL's own
    // cells.
    if (sheetStart < 0 || !records.seek(quint32(sheetStart)))
        return results;

    // Set by a formula whose result is text, because the text itself comes in the STRING record
    // that follows the formula.
    std::optional<SheetCell> pendingText; // a text result follows in a STRING record
    while (records.next(type, body) && type != kEof) {
        // The STRING body holds the character count at byte 0, the wide flag at byte 2 and the
        // characters from byte 3; it replaces the placeholder formula cell.
        if (type == kString && pendingText) {
            results[*pendingText] = {SourceCell::Kind::Text, unicodeChars(body, 3, u16(body, 0), body.size() > 2 && (body[2] & 1)), 0, 0};
            pendingText.reset();
            continue;
        }
        if ((type == kLabel || type == kRichLabel) && body.size() >= 9) {
            // Both label kinds are read with one layout: row, column, the count at byte 6, the
            // wide flag at byte 8 and the characters from byte 9. Anything after the characters is
            // ignored.
            results[{u16(body, 0), u16(body, 2)}] = {SourceCell::Kind::Text, unicodeChars(body, 9, u16(body, 6), body[8] & 1), 0, 0};
            continue;
        }
        if (type != kFormula || body.size() < 14)
            continue;
        const SheetCell cell{u16(body, 0), u16(body, 2)};
        SourceCell &result = results[cell];
        // The result field takes the 8 bytes from byte 6. Unless the two bytes at byte 12 are all
        // ones, that field is the double itself and is copied bit for bit.
        if (u16(body, 12) != 0xFFFF) {
            result.kind = SourceCell::Kind::Number;
            std::memcpy(&result.number, body.data() + 6, sizeof result.number);
            continue;
        }
        // Otherwise byte 6 tells the kind of result, and byte 8 carries a boolean or an error
        // code.
        switch (body[6]) {
        case 0:
            result.kind = SourceCell::Kind::Formula; // until its STRING record comes
            result.text = QStringLiteral("=（公式）");
            // If no STRING record follows, the cell keeps this placeholder text and stays a
            // Formula cell.
            pendingText = cell;
            break;
        case 1:
            result.kind = SourceCell::Kind::Boolean;
            result.number = body[8] != 0;
            break;
        case 2:
            result.kind = SourceCell::Kind::Text;
            result.text = errorText(body[8]);
            break;
        default:
            // Any other kind of result makes the cell Empty.
            result.kind = SourceCell::Kind::Empty;
            break;
        }
    }
    return results;
}

} // namespace zarn
