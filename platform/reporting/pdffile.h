#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <functional>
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
//
// A font's map holds one character per glyph. Where the font draws two
// characters with one glyph and both are printed, the occurrences of the
// later one are marked in the page's content with the text they stand for.
class GlyphTexts
{
public:
    // A glyph of a run that stands for another character than the font's
    // map gives it: its place in the run and its character.
    struct Other
    {
        int glyph = 0;
        char32_t text = 0;
    };

    // Notes a run's glyphs the first time it is drawn; `texts` holds the
    // character of each glyph (0 where a glyph stands for no single
    // character). Returns the glyphs whose character the map cannot give.
    std::vector<Other> record(const QGlyphRun &run, const std::vector<char32_t> &texts);
    // Every page painted and every run drawn on it, in order, with what
    // record() returned for the run.
    void beginPage();
    void drawn(const std::vector<Other> &others);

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
    struct Marked
    {
        int page = 0; // counting from 1 in the document
        int run = 0;  // counting from 1 on the page
        Other other;
    };
    friend class PartRepair;
    std::map<std::string, Font> m_fonts;
    QHash<QRawFont, std::string> m_names;
    std::vector<Marked> m_marked;
    int m_page = 0;
    int m_run = 0;
};

// Writes the pages of the PDF files `parts` (as Qt wrote them, each with the
// record of its glyphs), in order, as one PDF at `target`, every font's text
// map written anew. The target is replaced only once it has been written in
// full; errors raise Error.
void writeRepaired(const QStringList &parts, const std::vector<GlyphTexts> &texts, const QString &target);
// The same into an open device; `name` is the target that messages name.
void writeRepaired(const QStringList &parts, const std::vector<GlyphTexts> &texts, QIODevice &target,
                   const QString &name);
// The same, each part's record of glyphs asked of `textsOf` when the part is
// reached, so that only one is held at a time.
void writeRepaired(const QStringList &parts, const std::function<GlyphTexts(qsizetype part)> &textsOf,
                   QIODevice &target, const QString &name);
// Where the record of glyphs of a part written by another process lies:
// beside the part.
QString glyphsPathOf(const QString &part);
// The same for parts each with its record of glyphs beside it, read when
// the part is reached.
void writeRepaired(const QStringList &parts, QIODevice &target, const QString &name);

} // namespace zarn::pdf
