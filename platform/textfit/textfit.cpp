/*
 * Fits a text into a box width in two stages. First it shrinks the face from its normal size
 * toward a smallest size. If the smallest size is still too wide, a figure becomes a row of "#"
 * marks at the normal size, and any other text is cut at the smallest size and ends with an
 * ellipsis. The generic fit gets every width from a callback, so the same steps work in any unit.
 * The font overload turns the font and resolution into pixel sizes and measures through sized and
 * QFontMetricsF.
 */
#include "platform/textfit/textfit.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace zarn::textfit {

namespace {

constexpr double kSmallestShare = 0.7; // of the normal size
constexpr double kSmallestPoints = 7;
const QString kEllipsis = QStringLiteral("\u2026");

bool isFigureMark(QChar c)
{
    switch (c.unicode()) {
    case u'+': case u'-': case u'\u2212': case u'.': case u',': case u'/': case u':':
    case u'\'': case u'(': case u')': case u'%':
        return true;
    default:
        return c.isSpace() || c.category() == QChar::Symbol_Currency;
    }
}

} // namespace

bool isFigure(const QString &text)
{
    bool digit = false;
    for (const QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!isFigureMark(c))
            return false;
    }
    return digit;
}

double minimumSize(double normalSize, double unitsPerPoint)
{
    // At 96 dpi (1.333 units per point), a normal size of 20 gives max(14, 9.33) = 14, and 10
    // gives 9.33. A normal size of 8 gives 8, since the floor may never exceed the normal size, so
    // that text is never shrunk.
    return std::min(normalSize, std::max(normalSize * kSmallestShare, kSmallestPoints * unitsPerPoint));
}

FittedText fit(const QString &text, double room, double normalSize, double smallestSize, double step,
               const std::function<double(const QString &, double)> &width)
{
    if (text.isEmpty())
        return {text, normalSize, true};
    const double smallest = std::min(smallestSize, normalSize);
    // The step is clamped at smallest, so the last size tried is exactly smallest: with normal 12,
    // smallest 9.5 and step 1, the sizes are 12, 11, 10, 9.5.
    for (double size = normalSize;; size = std::max(size - step, smallest)) {
        if (width(text, size) <= room)
            return {text, size, true};
        if (size <= smallest)
            break;
    }
    if (isFigure(text)) {
        // Across the box, as a spreadsheet marks a number it cannot show.
        const double mark = width(QStringLiteral("#"), normalSize);
        // With room 50 and a mark 7 wide, seven marks are shown. At least one mark is shown even
        // in a narrower box, and three when the mark measures no width.
        const int count = mark > 0 ? std::max(1, int(std::floor(room / mark))) : 3;
        return {QString(count, u'#'), normalSize, false};
    }
    // The longest start of the text that leaves room for the ellipsis.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        // The middle rounds up, so that low = middle always moves forward. The search ends on the
        // longest prefix that fits with the ellipsis, which may be empty.
        const qsizetype middle = (low + high + 1) / 2;
        if (width(text.left(middle) + kEllipsis, smallest) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    // This keeps the cut from splitting a surrogate pair.
    if (low > 0 && text.at(low - 1).isHighSurrogate())
        --low;
    return {QStringView(text).left(low).trimmed().toString() + kEllipsis, smallest, false};
}

QFont sized(const QFont &font, double pixelSize)
{
    QFont result(font);
    // Rounded to the nearest pixel, and never below 1.
    result.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return result;
}

FittedText fit(const QString &text, double room, const QFont &font, double dotsPerInch)
{
    const double unitsPerPoint = dotsPerInch / 72.0;
    // pixelSize() is positive only for a font set in pixels. Otherwise the point size is
    // converted: 9 pt at 96 dpi gives 12 px.
    const double normal = font.pixelSize() > 0 ? font.pixelSize() : std::round(font.pointSizeF() * unitsPerPoint);
    // Whole pixels only: a screen font has no sizes between them.
    const double smallest = std::ceil(minimumSize(normal, unitsPerPoint));
    return fit(text, room, normal, smallest, 1, [&](const QString &t, double size) {
        return QFontMetricsF(sized(font, size)).horizontalAdvance(t);
    });
}

} // namespace zarn::textfit
