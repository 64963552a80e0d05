#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace zarn {

// Where a window's frame goes on a screen's available area: where it is when
// all of it lies there; otherwise moved by the least distance that brings all
// of it there. A frame larger than the area keeps its top-left corner on the
// area's.
QPoint placedOnScreen(const QRect &frame, const QRect &available);

// Keeps a top-level window, frame included, on the screen it opens on: each
// time it is shown, and again once the window system has framed it.
void keepOnScreen(QWidget *window);

// Moves a top-level window so that its frame is centred on the screen, then
// keeps it on the screen.
void centreOnScreen(QWidget *window);

} // namespace zarn
