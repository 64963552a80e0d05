#pragma once

#include "platform/reporting/reporttemplate.h"

#include <vector>

namespace zarn {

// The width a text element of a band may fill without reaching a column
// line, the band's edge or a neighbouring text on its line, in tenths of a
// millimetre: from its left edge for a left-aligned element, around its centre
// for a centred one. Zero for elements that print no text.
std::vector<double> textRooms(const ReportBand &band);

} // namespace zarn
