#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class QGlyphRun;

namespace zarn::pdf {

// The characters each glyph drawn into one PDF document stands for, font by
// font, in the order Qt's PDF writer numbers a font's glyphs (the glyph
// 0 first, then each glyph as it is first drawn). Qt writes a font's map
// from glyphs to text from the font's character map, taking the lowest of
// the characters that share a glyph (an ideograph becomes its radical, the
// blank a tab), and garbles maps of more than 100 entries; with this record
// the map is written anew from what was printed.
class GlyphTexts
{
public:
    // Notes a run as it is drawn; `texts` holds the character of each glyph
    // (0 where a glyph stands for no single character).
    void record(const QGlyphRun &run, const std::vector<char32_t> &texts);

    // The characters of a font's glyph numbers; empty for a font not drawn.
    const std::vector<char32_t> &font(const std::string &postscriptName) const;

    // A plain form of the record, to hand over between processes.
    QByteArray save() const;
    static GlyphTexts load(const QByteArray &data);

private:
    struct Font
    {
        std::unordered_map<quint32, quint32> number{{0, 0}};
        std::vector<char32_t> text{0};
    };
    std::map<std::string, Font> m_fonts;
    QHash<QRawFont, std::string> m_names;
};

// Writes the pages of the PDF files `parts` (as Qt wrote them, each with the
// record of its glyphs), in order, as one PDF at `target`, every font's text
// map written anew. The target is replaced only once it has been written in
// full; errors raise Error.
void writeRepaired(const QStringList &parts, const std::vector<GlyphTexts> &texts, const QString &target);

} // namespace zarn::pdf
