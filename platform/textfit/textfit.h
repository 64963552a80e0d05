#pragma once

#include <QFont>
#include <QString>
#include <functional>

namespace zarn {

// A text as it is drawn in a box: the whole text, possibly in a smaller face,
// or a mark that it does not fit.
struct FittedText
{
    QString text;      // what is drawn
    double size = 0;   // the face's size, in the units the caller measures in
    bool whole = true; // `text` is the whole text
};

// How a text too wide for its box is shown, on screen and on paper alike: in
// a smaller face, down to 70 % of the normal size and never below
// 7 points; beyond that a figure (number, amount, date) shows "###" across
// the box, as a spreadsheet does, and any other text is cut with "…" at its
// end. A text is never shown partly as if it were whole.
namespace textfit {

// Whether a text reads as a figure: digits with signs, separators, currency
// signs and the marks of dates and times, nothing else.
bool isFigure(const QString &text);

// The smallest size a text may take, in the units of `normalSize`.
double minimumSize(double normalSize, double unitsPerPoint);

// Fits `text` into `room` (a width in the measure's units). Sizes are tried
// from `normalSize` down by `step` to `smallestSize` (see minimumSize);
// `width(text, size)` tells how wide a text is at a size.
FittedText fit(const QString &text, double room, double normalSize, double smallestSize, double step,
               const std::function<double(const QString &, double)> &width);

// The same for a screen font at a resolution in dots per inch; sizes are the
// font's pixel sizes, tried pixel by pixel.
FittedText fit(const QString &text, double room, const QFont &font, double dotsPerInch);
// The font at a fitted pixel size.
QFont sized(const QFont &font, double pixelSize);

} // namespace textfit

} // namespace zarn
