#include "platform/reporting/reportpainter.h"

#include "platform/reporting/pdffile.h"
#include "platform/fonts/fonts.h"
#include "platform/reporting/textroom.h"
#include "platform/textfit/textfit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <numeric>

namespace zarn {

namespace {

constexpr double kUnitsPerTenth = 10;               // hundredths of a millimetre per tenth
constexpr double kUnitsPerInch = 2540;              // hundredths of a millimetre per inch
constexpr double kUnitsPerPoint = kUnitsPerInch / 72.0;
constexpr double kFrameWidth = kUnitsPerPoint;      // frame lines are one point wide
constexpr size_t kShapedLimit = 4096; // texts kept per font before starting afresh
constexpr double kFitStep = kUnitsPerPoint / 2;     // a smaller face is tried half a point at a time
const std::vector<pdf::GlyphTexts::Other> kNoOthers;
constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kEllipsisSlot = 127; // in the table of a font's plain ASCII glyphs

} // namespace

ReportPainter::ReportPainter(const ReportTemplate &layout)
    : m_layout(layout)
{
    for (const ReportBand &band : layout.bands) {
        std::vector<int> fonts;
        for (const ReportElement &element : band.elements)
            fonts.push_back(element.isText() ? fontIndex(element) : -1);
        m_elementFonts.push_back(std::move(fonts));
        std::vector<double> rooms = textRooms(band);
        for (double &room : rooms)
            room *= kUnitsPerTenth;
        m_rooms.push_back(std::move(rooms));
    }
    m_shaped.resize(m_fonts.size());
    m_ascii.resize(m_fonts.size());
}

int ReportPainter::fontIndex(const ReportElement &element, double pixelSize)
{
    const int pixels = int(std::lround(pixelSize > 0 ? pixelSize : element.pointSize * kUnitsPerPoint));
    // Fitting a text tries an element's sizes again and again.
    const auto known = m_sizedFonts.find({&element, pixels});
    if (known != m_sizedFonts.end())
        return known->second;
    const int index = newFontIndex(element, pixels);
    m_sizedFonts.emplace(std::pair(&element, pixels), index);
    return index;
}

int ReportPainter::newFontIndex(const ReportElement &element, int pixels)
{
    QFont font = windowsFont(element.fontFamily, pixels, element.bold);
    // Device-independent metrics: the same widths on every output.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::PreferQuality));
    font.setKerning(false);
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == font)
            return int(i);
    m_fonts.push_back(font);
    m_ascents.push_back(QFontMetricsF(font).ascent());
    m_shaped.resize(m_fonts.size());
    m_ascii.resize(m_fonts.size());
    return int(m_fonts.size()) - 1;
}

ReportPainter::FittedShape ReportPainter::fitted(size_t band, size_t element, const QString &text)
{
    const int normalFont = m_elementFonts[band][element];
    const double room = m_rooms[band][element];
    // Plain ASCII texts are measured before they are put together.
    if (double width = 0; asciiWidth(normalFont, text, width)) {
        if (width <= room)
            return {&shape(normalFont, text), 0};
    } else if (const Shaped &normal = shape(normalFont, text); normal.width <= room) {
        return {&normal, 0};
    }
    // Too wide for its column: a smaller face, or a mark that it is cut.
    const ReportElement &e = m_layout.bands[band].elements[element];
    const double normalSize = m_fonts[size_t(normalFont)].pixelSize();
    const FittedText fit = textfit::fit(text, room, normalSize, textfit::minimumSize(normalSize, kUnitsPerPoint),
                                        kFitStep, [&](const QString &t, double size) {
                                            return widthOf(fontIndex(e, size), t);
                                        });
    const int font = fontIndex(e, fit.size);
    const double rise = m_ascents[size_t(normalFont)] - m_ascents[size_t(font)];
    return {&shape(font, fit.text), std::round(rise)};
}

double ReportPainter::dotsPerUnit(double dotsPerInch)
{
    return dotsPerInch / kUnitsPerInch;
}

QSizeF ReportPainter::sheetSize(const ReportTemplate &layout)
{
    return QSizeF(layout.pageWidth * kUnitsPerTenth, layout.pageHeight * kUnitsPerTenth);
}

void ReportPainter::setUpPainter(QPainter &painter, double dotsPerInch)
{
    const double scale = dotsPerUnit(dotsPerInch);
    painter.resetTransform();
    painter.scale(scale, scale);
}

const ReportPainter::Shaped &ReportPainter::shape(int font, const QString &text)
{
    // Plain ASCII texts (amounts, quantities, dates: nearly every one of them
    // different) are put together anew each time, which costs less than
    // keeping them: kept, they pushed the texts worth keeping out. So they
    // are never looked for among the kept ones.
    if (shapeAscii(font, text, m_scratch))
        return m_scratch;
    std::unordered_map<QString, Shaped> &cache = m_shaped[size_t(font)];
    const auto it = cache.find(text);
    if (it != cache.end())
        return it->second;
    if (cache.size() > kShapedLimit && m_pending.empty())
        cache.clear();
    // Vouchers and the like: a kept start and a plain ASCII end, nearly
    // every one different, put together rather than shaped and kept.
    if (shapeWithAsciiEnd(font, text, m_scratch))
        return m_scratch;
    QTextLayout layout(text, m_fonts[size_t(font)]);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    Shaped shaped;
    shaped.runs = inReadingOrder(layout.glyphRuns());
    shaped.width = line.naturalTextWidth();
    roundPositions(shaped);
    findTexts(text, shaped);
    return cache.insert_or_assign(text, std::move(shaped)).first->second;
}

// QTextLayout gives one run per font, so a text that mixes a Latin and a
// Chinese face would be written one face after the other, and readers that
// take text in drawing order read "-00002记" for "记-00002". The report's
// texts run left to right: their glyphs read in the order of their
// positions, cut into runs where the font changes.
QList<QGlyphRun> ReportPainter::inReadingOrder(const QList<QGlyphRun> &runs)
{
    if (runs.size() < 2)
        return runs;
    struct Glyph
    {
        qsizetype run;
        quint32 index;
        QPointF position;
    };
    std::vector<Glyph> glyphs;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const QList<quint32> indexes = runs[r].glyphIndexes();
        const QList<QPointF> positions = runs[r].positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            glyphs.push_back(Glyph{r, indexes[i], positions[i]});
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const Glyph &a, const Glyph &b) { return a.position.x() < b.position.x(); });
    QList<QGlyphRun> ordered;
    for (size_t start = 0; start < glyphs.size();) {
        size_t end = start;
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (; end < glyphs.size() && glyphs[end].run == glyphs[start].run; ++end) {
            indexes << glyphs[end].index;
            positions << glyphs[end].position;
        }
        QGlyphRun run = runs[glyphs[start].run];
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        run.setBoundingRect(QRectF());
        ordered << run;
        start = end;
    }
    return ordered;
}

// Which character each shaped glyph stands for: the character the run's font
// draws with that glyph (the report's texts are not shaped into ligatures).
void ReportPainter::findTexts(const QString &text, Shaped &shaped)
{
    const QList<uint> characters = text.toUcs4();
    for (const QGlyphRun &run : shaped.runs) {
        const QRawFont font = run.rawFont();
        QHash<quint32, char32_t> textOf;
        for (uint c : characters) {
            if (!font.supportsCharacter(c))
                continue;
            const QList<quint32> glyph = font.glyphIndexesForString(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
            if (glyph.size() == 1 && !textOf.contains(glyph[0]))
                textOf.insert(glyph[0], char32_t(c));
        }
        std::vector<char32_t> texts;
        for (quint32 glyph : run.glyphIndexes())
            texts.push_back(textOf.value(glyph, 0));
        shaped.texts.push_back(std::move(texts));
    }
}

// Glyphs sit on whole hundredths of a millimetre, far below any device's
// dot: the output then states each position in few digits.
void ReportPainter::roundPositions(Shaped &shaped)
{
    for (QGlyphRun &run : shaped.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF &p : positions)
            p = QPointF(std::round(p.x()), std::round(p.y()));
        run.setPositions(positions);
    }
}

ReportPainter::AsciiGlyphs &ReportPainter::asciiTable(int font)
{
    AsciiGlyphs &table = m_ascii[size_t(font)];
    if (!table.ready) {
        table.ready = true;
        table.font = QRawFont::fromFont(m_fonts[size_t(font)]);
        for (char16_t c = 32; c <= kEllipsisSlot; ++c) {
            const QChar character = c == kEllipsisSlot ? QChar(kEllipsis) : QChar(c);
            const QList<quint32> glyph = table.font.glyphIndexesForString(QString(character));
            if (glyph.size() == 1 && glyph[0] != 0) {
                table.glyph[c] = glyph[0];
                table.advance[c] = table.font.advancesForGlyphIndexes(glyph).value(0).x();
            }
        }
    }
    return table;
}

// The place of a character in a font's table; 0 for none.
char16_t ReportPainter::AsciiGlyphs::slot(QChar c) const
{
    // A text cut to fit ends in an ellipsis, in the same font as the rest.
    const char16_t u = c.unicode();
    const char16_t s = u == kEllipsis ? kEllipsisSlot : u;
    return s >= 32 && s <= kEllipsisSlot && glyph[s] != 0 ? s : 0;
}

bool ReportPainter::asciiWidth(int font, const QString &text, double &width)
{
    const AsciiGlyphs &table = asciiTable(font);
    if (!table.font.isValid())
        return false;
    double x = 0;
    for (const QChar c : text) {
        const char16_t slot = table.slot(c);
        if (slot == 0)
            return false;
        x += table.advance[slot];
    }
    width = x;
    return true;
}

double ReportPainter::widthOf(int font, const QString &text)
{
    double width = 0;
    return asciiWidth(font, text, width) ? width : shape(font, text).width;
}

bool ReportPainter::asciiRun(const AsciiGlyphs &table, QStringView text, double baseline, double &x, QGlyphRun &run,
                             std::vector<char32_t> &texts)
{
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    texts.reserve(size_t(text.size()));
    for (const QChar c : text) {
        const char16_t slot = table.slot(c);
        if (slot == 0)
            return false;
        glyphs << table.glyph[slot];
        texts.push_back(c.unicode());
        positions << QPointF(std::round(x), std::round(baseline));
        x += table.advance[slot];
    }
    run.setRawFont(table.font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return true;
}

bool ReportPainter::shapeAscii(int font, const QString &text, Shaped &shaped)
{
    // Dates, numbers and amounts are plain ASCII in the font's own glyphs
    // (with an ellipsis where cut to fit): without kerning their run is the
    // sum of the characters' advances, so it is put together from a table
    // instead of shaped anew.
    const AsciiGlyphs &table = asciiTable(font);
    if (!table.font.isValid())
        return false;
    std::vector<char32_t> texts;
    double x = 0;
    QGlyphRun run;
    if (!asciiRun(table, text, table.font.ascent(), x, run, texts))
        return false;
    shaped = Shaped();
    shaped.runs = {run};
    shaped.texts = {std::move(texts)};
    shaped.width = x;
    return true;
}

bool ReportPainter::shapeWithAsciiEnd(int font, const QString &text, Shaped &shaped)
{
    const AsciiGlyphs &table = asciiTable(font);
    if (!table.font.isValid())
        return false;
    qsizetype start = text.size();
    while (start > 0 && text[start - 1].unicode() >= 32 && text[start - 1].unicode() < 127
           && table.glyph[text[start - 1].unicode()] != 0)
        --start;
    if (start == 0 || start == text.size())
        return false;
    const Shaped &head = shape(font, text.left(start));
    if (&head == &shaped || head.runs.isEmpty() || head.runs.constFirst().positions().isEmpty()
        || head.runs.constLast().rawFont() == table.font)
        return false; // the end would be shaped into the start's last run
    // The line's baseline is the start's unless the end's font reaches higher.
    const double baseline = head.runs.constFirst().positions().constFirst().y();
    if (table.font.ascent() > baseline)
        return false;
    // Without kerning, the end's glyphs follow the start's advance.
    std::vector<char32_t> texts;
    double x = head.width;
    QGlyphRun run;
    asciiRun(table, QStringView(text).mid(start), baseline, x, run, texts); // each has its glyph, as checked above
    QList<QGlyphRun> runs = head.runs;
    std::vector<std::vector<char32_t>> headTexts = head.texts;
    shaped = Shaped();
    shaped.runs = std::move(runs);
    shaped.runs << run;
    shaped.texts = std::move(headTexts);
    shaped.texts.push_back(std::move(texts));
    shaped.width = x;
    return true;
}

double ReportPainter::textWidth(const ReportElement &element, const QString &text)
{
    return shape(fontIndex(element), text).width;
}

void ReportPainter::drawFrame(const QRectF &rect, int frame)
{
    // Each flagged edge lies inside the rectangle, at least one dot wide.
    const double w = std::max(kFrameWidth, m_dot);
    if (frame & ReportElement::Top)
        fillBlack(QRectF(rect.left(), rect.top(), rect.width(), w));
    if (frame & ReportElement::Bottom)
        fillBlack(QRectF(rect.left(), rect.bottom() - w, rect.width(), w));
    if (frame & ReportElement::Left)
        fillBlack(QRectF(rect.left(), rect.top(), w, rect.height()));
    if (frame & ReportElement::Right)
        fillBlack(QRectF(rect.right() - w, rect.top(), w, rect.height()));
}

void ReportPainter::fillWhite(QPainter &painter, const QRectF &rect)
{
    flush(painter);
    painter.fillRect(rect, Qt::white);
}

void ReportPainter::queueRun(const QPointF &origin, const QGlyphRun &run,
                             const std::vector<pdf::GlyphTexts::Other> &others)
{
    // A run in the font of the one before it joins it: one text object in a
    // PDF instead of one per text, the glyphs in the same order.
    const QRawFont font = run.rawFont();
    if (m_runs.empty() || !(m_runs.back().font == font))
        m_runs.push_back(Glyphs{font, {}, {}, {}});
    Glyphs &glyphs = m_runs.back();
    const int before = int(glyphs.indexes.size());
    glyphs.indexes.append(run.glyphIndexes());
    for (const QPointF &p : run.positions())
        glyphs.positions.append(origin + p);
    for (const pdf::GlyphTexts::Other &other : others)
        glyphs.others.push_back(pdf::GlyphTexts::Other{before + other.glyph, other.text});
}

// Upright lines on one x that meet or overlap become one line: the column
// lines of the rows on a page, drawn once from the first row to the last.
void ReportPainter::joinColumnLines(std::vector<QLineF> &lines)
{
    std::vector<QLineF> joined;
    std::vector<QLineF> upright;
    for (const QLineF &line : lines) {
        if (line.x1() == line.x2())
            upright.emplace_back(line.x1(), std::min(line.y1(), line.y2()), line.x2(), std::max(line.y1(), line.y2()));
        else
            joined.push_back(line);
    }
    std::sort(upright.begin(), upright.end(), [](const QLineF &a, const QLineF &b) {
        return a.x1() != b.x1() ? a.x1() < b.x1() : a.y1() < b.y1();
    });
    for (const QLineF &line : upright) {
        if (!joined.empty() && joined.back().x1() == line.x1() && joined.back().x2() == line.x1()
            && joined.back().y1() <= joined.back().y2() && line.y1() <= joined.back().y2())
            joined.back().setP2(QPointF(line.x1(), std::max(joined.back().y2(), line.y2())));
        else
            joined.push_back(line);
    }
    lines = std::move(joined);
}

// The gathered black marks, each kind in one go: boxes and frame edges, the
// thin lines, then the texts in the order they were queued. The PDF writer
// states its drawing state anew whenever the pen changes kind, and once per
// text object.
void ReportPainter::flush(QPainter &painter)
{
    if (!m_blackRects.empty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(Qt::black));
        // Each box alone: as one shape, the boxes' shared edges would be
        // smoothed otherwise by readers. With this pen and brush already
        // set, fillRect changes no drawing state.
        for (const QRectF &rect : m_blackRects)
            painter.fillRect(rect, Qt::black);
        painter.setBrush(Qt::NoBrush);
        m_blackRects.clear();
    }
    if (!m_lines.empty()) {
        joinColumnLines(m_lines);
        painter.setPen(QPen(Qt::black, 0)); // the device's thinnest line
        painter.drawLines(m_lines.data(), int(m_lines.size()));
        m_lines.clear();
    }
    if (!m_runs.empty()) {
        // Text is filled with the pen's colour; a pen of some width (not the
        // thinnest) lets the PDF writer state the page's scale once for all.
        painter.setPen(QPen(Qt::black, 1));
        for (const Glyphs &glyphs : m_runs) {
            QGlyphRun run;
            run.setRawFont(glyphs.font);
            run.setGlyphIndexes(glyphs.indexes);
            run.setPositions(glyphs.positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
            if (m_glyphTexts)
                m_glyphTexts->drawn(glyphs.others);
        }
        m_runs.clear();
    }
}

void ReportPainter::paintBand(QPainter &painter, const ReportPages &pages, const PlacedBand &placed)
{
    const ReportBand &band = m_layout.bands[placed.band];
    const double x0 = m_layout.leftMargin * kUnitsPerTenth;
    const double y0 = placed.top * kUnitsPerTenth;
    const QRectF bandRect(x0, y0, band.width * kUnitsPerTenth, band.height * kUnitsPerTenth);
    // The band's white ground shows only where it covers the band above
    // (bands overlap by less than their rounding); a cover thinner than one
    // device dot changes nothing on the output.
    if (m_bandBottom - bandRect.top() >= m_dot)
        fillWhite(painter, bandRect);
    m_bandBottom = bandRect.bottom();

    // What is already drawn inside the band: the white fill of a text box
    // matters only where it covers some of it (a column line, another text).
    m_drawn.clear();
    m_pending.clear();
    int value = 0;
    for (size_t i = 0; i < band.elements.size(); ++i) {
        const ReportElement &e = band.elements[i];
        const QRectF box(x0 + e.left * kUnitsPerTenth, y0 + e.top * kUnitsPerTenth, e.width * kUnitsPerTenth,
                         e.height * kUnitsPerTenth);
        switch (e.kind) {
        case ReportElement::Kind::Shape: {
            m_lines.emplace_back(box.topLeft(), box.bottomLeft());
            m_lines.emplace_back(box.topRight(), box.bottomRight());
            m_drawn.push_back(QRectF(box.left() - m_dot, box.top(), 2 * m_dot, box.height()));
            m_drawn.push_back(QRectF(box.right() - m_dot, box.top(), 2 * m_dot, box.height()));
            break;
        }
        case ReportElement::Kind::RichText:
            drawFrame(box, e.frame);
            if (e.frame)
                m_drawn.push_back(box);
            break;
        case ReportElement::Kind::Label:
        case ReportElement::Kind::DataText:
        case ReportElement::Kind::SystemData: {
            const QString text = e.kind == ReportElement::Kind::Label ? e.text : pages.value(placed, value++);
            if (text.isEmpty())
                break; // an empty value prints nothing
            // The text fits its column, keeping its box's left edge or centre.
            const FittedShape fit = fitted(placed.band, i, text);
            const Shaped &shaped = *fit.shaped;
            const double left = std::round(e.centred ? box.center().x() - shaped.width / 2 : box.left());
            const QRectF textBox(left, box.top(), shaped.width, box.height());
            // Opaque: the box is filled white first. On the band's white ground
            // that shows only where the box covers something drawn before it.
            if (std::any_of(m_drawn.begin(), m_drawn.end(), [&](const QRectF &r) { return r.intersects(textBox); })) {
                coverTexts(textBox);
                fillWhite(painter, textBox);
            }
            m_drawn.push_back(textBox);
            PendingText &pending = m_pending.emplace_back();
            pending.origin = QPointF(left, std::round(box.top()) + fit.rise);
            pending.box = textBox;
            if (&shaped == &m_scratch)
                pending.own = std::move(m_scratch);
            else
                pending.kept = &shaped;
            if (e.frame)
                drawFrame(textBox, e.frame);
            break;
        }
        }
    }
    drawPending();
    drawFrame(bandRect, band.frame);
}

QRectF ReportPainter::ink(const QRawFont &font, quint32 glyph)
{
    if (m_inkCount > kShapedLimit) {
        m_inks.clear();
        m_inkCount = 0;
    }
    QHash<quint32, QRectF> &inks = m_inks[font];
    auto it = inks.constFind(glyph);
    if (it == inks.constEnd()) {
        it = inks.insert(glyph, font.boundingRect(glyph));
        ++m_inkCount;
    }
    return *it;
}

// A white box is about to cover some of the texts waiting to be drawn: they
// are drawn now, under it, without the glyphs it hides whole, so that no
// reader takes a hidden glyph for text.
void ReportPainter::coverTexts(const QRectF &box)
{
    for (PendingText &text : m_pending) {
        if (text.drawn || !text.box.intersects(box))
            continue;
        const Shaped &shaped = text.shaped();
        for (qsizetype r = 0; r < shaped.runs.size(); ++r) {
            const QGlyphRun &run = shaped.runs[r];
            const QRawFont font = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
                const QPointF at = text.origin + positions[g];
                const QRectF glyphInk = ink(font, indexes[g]).translated(at);
                if (glyphInk.isEmpty() ? box.contains(at) : box.contains(glyphInk))
                    text.covered.emplace_back(r, g);
            }
        }
        drawText(text);
        text.drawn = true;
    }
}

// The band's texts go out after its lines and boxes, line by line from the
// top and each line from the left, so that readers taking text in drawing
// order read the band as it is printed. What prints is the same as drawing
// each text in its turn: a text that a later box covers was drawn before it
// (see coverTexts), and the others meet no later box.
void ReportPainter::drawPending()
{
    std::vector<size_t> order(m_pending.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return m_pending[a].box.top() < m_pending[b].box.top(); });
    // A text is on the line of the first text above it whose height holds its middle.
    for (size_t start = 0; start < order.size();) {
        const QRectF &first = m_pending[order[start]].box;
        size_t end = start + 1;
        while (end < order.size() && m_pending[order[end]].box.center().y() <= first.bottom())
            ++end;
        std::stable_sort(order.begin() + qsizetype(start), order.begin() + qsizetype(end),
                         [this](size_t a, size_t b) { return m_pending[a].box.left() < m_pending[b].box.left(); });
        start = end;
    }
    for (size_t i : order)
        if (!m_pending[i].drawn)
            drawText(m_pending[i]);
    m_pending.clear();
}

void ReportPainter::drawText(const PendingText &text)
{
    const Shaped &shaped = text.shaped();
    if (text.covered.empty()) {
        if (m_glyphTexts && !shaped.recorded) {
            // In the order drawn: the PDF writer numbers glyphs as they first come.
            for (qsizetype r = 0; r < shaped.runs.size(); ++r)
                shaped.others.push_back(m_glyphTexts->record(shaped.runs[r], shaped.texts[size_t(r)]));
            shaped.recorded = true;
        }
        for (qsizetype r = 0; r < shaped.runs.size(); ++r) {
            const QGlyphRun &run = shaped.runs[r];
            if (run.glyphIndexes().isEmpty())
                continue; // draws nothing, not even an empty text object
            queueRun(text.origin, run, m_glyphTexts ? shaped.others[size_t(r)] : kNoOthers);
        }
        return;
    }
    for (qsizetype r = 0; r < shaped.runs.size(); ++r) {
        const QGlyphRun &run = shaped.runs[r];
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        QList<quint32> shown;
        QList<QPointF> shownAt;
        std::vector<char32_t> texts;
        for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
            if (std::find(text.covered.begin(), text.covered.end(), std::pair(r, g)) != text.covered.end())
                continue;
            shown << indexes[g];
            shownAt << positions[g];
            texts.push_back(shaped.texts[size_t(r)][size_t(g)]);
        }
        if (shown.isEmpty())
            continue;
        QGlyphRun part = run;
        part.setGlyphIndexes(shown);
        part.setPositions(shownAt);
        part.setBoundingRect(QRectF());
        const std::vector<pdf::GlyphTexts::Other> others =
            m_glyphTexts ? m_glyphTexts->record(part, texts) : std::vector<pdf::GlyphTexts::Other>();
        queueRun(text.origin, part, others);
    }
}

void ReportPainter::paint(QPainter &painter, const ReportPages &pages, int page)
{
    const double scale = painter.transform().m11();
    m_dot = scale > 0 ? 1.0 / scale : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    m_bandBottom = -1;
    for (const PlacedBand &placed : pages.bandsOn(page))
        paintBand(painter, pages, placed);
    flush(painter);
    painter.restore();
}

} // namespace zarn
