/*
 * Works out, for each text element of a band, how wide it may print. It starts from the band's
 * full width and narrows an interval around the element's anchor (its left edge, or its centre
 * when centred) in two passes. The first pass uses vertical lines on the same line: shape edges
 * and the framed sides of rich text. The second uses neighbouring texts whose anchors fall between
 * those lines. The room is measured from the anchor, less a clearance gap.
 */
#include "platform/reporting/textroom.h"

#include <algorithm>
#include <limits>

namespace zarn {

namespace {

constexpr double kGap = 3;      // tenths of a millimetre kept clear of a line or a neighbour
constexpr double kSame = 0.01;  // positions closer than this are one

double anchorOf(const ReportElement &e)
{
    return e.centred ? e.left + e.width / 2 : e.left;
}

bool sameLine(const ReportElement &a, const ReportElement &b)
{
    // Two elements share a line when their vertical spans overlap by more than kSame.
    return a.top < b.top + b.height - kSame && b.top < a.top + a.height - kSame;
}

} // namespace

std::vector<double> textRooms(const ReportBand &band)
{
    std::vector<double> rooms(band.elements.size(), 0);
    for (size_t i = 0; i < band.elements.size(); ++i) {
        const ReportElement &e = band.elements[i];
        if (!e.isText())
            continue;
        const double anchor = anchorOf(e);
        double left = 0, right = band.width;
        // A position within kSame of the anchor moves neither bound.
        auto limit = [&](double x) {
            if (x < anchor - kSame)
                left = std::max(left, x);
            else if (x > anchor + kSame)
                right = std::min(right, x);
        };
        // Column lines first; then the texts between them on the same line.
        for (size_t j = 0; j < band.elements.size(); ++j) {
            const ReportElement &other = band.elements[j];
            if (j == i || !sameLine(e, other))
                continue;
            if (other.kind == ReportElement::Kind::Shape) {
                limit(other.left);
                limit(other.left + other.width);
            } else if (other.kind == ReportElement::Kind::RichText) {
                if (other.frame & ReportElement::Left)
                    limit(other.left);
                if (other.frame & ReportElement::Right)
                    limit(other.left + other.width);
            }
        }
        const double lineLeft = left, lineRight = right;
        for (size_t j = 0; j < band.elements.size(); ++j) {
            const ReportElement &other = band.elements[j];
            const double theirs = anchorOf(other);
            // Only neighbours anchored strictly between the column lines count, so a text beyond a
            // line cannot narrow the room.
            if (j == i || !other.isText() || !sameLine(e, other) || theirs <= lineLeft || theirs >= lineRight)
                continue;
            // The later one's left edge, or half way when it is centred.
            if (theirs > anchor)
                limit(other.centred ? (anchor + theirs) / 2 : theirs);
            else if (theirs < anchor)
                limit(e.centred ? (anchor + theirs) / 2 : theirs);
        }
        // For example, a centred element at left 200, width 200 (anchor 300) with a left-aligned
        // neighbour at 500 and no lines gives left 0 and right 500, so room 2*min(300,200)=400,
        // less 6 gives 394.
        const double room = e.centred ? 2 * std::min(anchor - left, right - anchor) : right - anchor;
        rooms[i] = std::max(0.0, room - (e.centred ? 2 * kGap : kGap));
    }
    return rooms;
}

} // namespace zarn
