#pragma once

#include "platform/reporting/pdffile.h"
#include "platform/reporting/reportpages.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <map>
#include <unordered_map>
#include <vector>

class QPainter;

namespace zarn {


// Draws laid-out pages. The painter's coordinates must be hundredths of a
// millimetre from the sheet's top-left corner (see setUpPainter); text is
// measured and shaped in those units, so the screen, the printer and PDF
// show the same layout. Shaped texts are kept for reuse, since a ledger
// repeats its products, vouchers and captions; plain ASCII texts are put
// together from a table of the font's glyphs each time. A page's black
// marks are gathered and drawn together (see flush), which keeps a PDF's
// page short.
class ReportPainter final
{
public:
    explicit ReportPainter(const ReportTemplate &layout);

    // Maps hundredths of a millimetre onto a device with the given
    // resolution (dots per inch), the sheet's corner at the device's origin.
    static void setUpPainter(QPainter &painter, double dotsPerInch);
    // Device dots per painter unit at a resolution in dots per inch.
    static double dotsPerUnit(double dotsPerInch);
    // The sheet in painter units.
    static QSizeF sheetSize(const ReportTemplate &layout);

    void paint(QPainter &painter, const ReportPages &pages, int page);

    // Width of a text in an element's font, in hundredths of a millimetre.
    double textWidth(const ReportElement &element, const QString &text);

    // Notes every glyph as it is first drawn with the character it stands
    // for (for the text layer of a PDF); nullptr to stop.
    void recordGlyphs(pdf::GlyphTexts *texts) { m_glyphTexts = texts; }

private:
    struct Shaped
    {
        QList<QGlyphRun> runs;
        std::vector<std::vector<char32_t>> texts; // per run, the character of each glyph (0: none)
        double width = 0;
        mutable bool recorded = false;
        mutable std::vector<std::vector<pdf::GlyphTexts::Other>> others; // per run, once recorded
    };
    static QList<QGlyphRun> inReadingOrder(const QList<QGlyphRun> &runs);
    static void findTexts(const QString &text, Shaped &shaped);
    const Shaped &shape(int font, const QString &text);
    bool shapeAscii(int font, const QString &text, Shaped &shaped);
    bool shapeWithAsciiEnd(int font, const QString &text, Shaped &shaped);
    static void roundPositions(Shaped &shaped);
    struct AsciiGlyphs
    {
        bool ready = false;
        QRawFont font;
        quint32 glyph[128] = {}; // the last: the ellipsis that ends a cut text
        double advance[128] = {};
        char16_t slot(QChar c) const;
    };
    AsciiGlyphs &asciiTable(int font);
    // The run of `text` in the table's glyphs from `x` on (which it moves
    // past the run), with the characters in `texts`; false when a character
    // has no glyph there.
    static bool asciiRun(const AsciiGlyphs &table, QStringView text, double baseline, double &x, QGlyphRun &run,
                         std::vector<char32_t> &texts);
    bool asciiWidth(int font, const QString &text, double &width);
    double widthOf(int font, const QString &text);
    std::vector<AsciiGlyphs> m_ascii; // per font
    void paintBand(QPainter &painter, const ReportPages &pages, const PlacedBand &placed);
    void drawFrame(const QRectF &rect, int frame);
    int fontIndex(const ReportElement &element, double pixelSize = 0);
    int newFontIndex(const ReportElement &element, int pixels);
    std::map<std::pair<const ReportElement *, int>, int> m_sizedFonts; // element and pixel size -> font
    // The text an element prints in its room, shaped in the face it fits.
    struct FittedShape
    {
        const Shaped *shaped = nullptr;
        double rise = 0; // keeps a smaller face on the normal baseline
    };
    FittedShape fitted(size_t band, size_t element, const QString &text);

    const ReportTemplate &m_layout;
    std::vector<QFont> m_fonts;
    std::vector<double> m_ascents; // per font
    std::vector<std::vector<int>> m_elementFonts; // band -> element -> font
    std::vector<std::vector<double>> m_rooms;     // band -> element -> room, painter units
    // Node-based: a text waiting to be drawn keeps its entry.
    std::vector<std::unordered_map<QString, Shaped>> m_shaped; // per font
    Shaped m_scratch; // the last plain ASCII text, valid until the next shape()
    // A text of the band being painted, drawn once the band's boxes are known.
    struct PendingText
    {
        QPointF origin;
        QRectF box;
        const Shaped *kept = nullptr; // or, for a plain ASCII text, its own
        Shaped own;
        std::vector<std::pair<qsizetype, qsizetype>> covered; // run and glyph hidden by a later box
        bool drawn = false;
        const Shaped &shaped() const { return kept ? *kept : own; }
    };
    std::vector<PendingText> m_pending;
    QHash<QRawFont, QHash<quint32, QRectF>> m_inks; // each glyph's ink, from its origin
    size_t m_inkCount = 0;
    QRectF ink(const QRawFont &font, quint32 glyph);
    void coverTexts(const QRectF &box);
    void drawPending();
    void drawText(const PendingText &text);
    // Black marks of the page not drawn yet: black paints over black alike,
    // so they wait until the page ends or a white box is about to cover
    // what is drawn, and go out in few painter calls.
    void fillBlack(const QRectF &rect) { m_blackRects.push_back(rect); }
    void queueRun(const QPointF &origin, const QGlyphRun &run, const std::vector<pdf::GlyphTexts::Other> &others);
    void flush(QPainter &painter);
    static void joinColumnLines(std::vector<QLineF> &lines);
    void fillWhite(QPainter &painter, const QRectF &rect);
    struct Glyphs
    {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions; // from the sheet's corner
        std::vector<pdf::GlyphTexts::Other> others; // counting glyphs from the first of the batch
    };
    std::vector<QRectF> m_blackRects;
    std::vector<QLineF> m_lines;
    std::vector<Glyphs> m_runs; // in drawing order, one per run of glyphs in one font
    std::vector<QRectF> m_drawn; // inside the band being painted
    double m_bandBottom = -1;  // of the band painted last on this page
    double m_dot = 1;          // one device dot, in hundredths of a millimetre
    pdf::GlyphTexts *m_glyphTexts = nullptr;
};

} // namespace zarn
