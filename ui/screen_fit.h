#pragma once
// Top-level windows open at their designed place and size where that fits on the screen, and
// are moved, then shrunk, into the screen's available area where it does not.

#include <QRect>

class QWidget;

namespace szf {

// The frame rectangle moved into the area just far enough, and only when larger than the area
// cut down to it; a frame that fits is returned as it is.
QRect fitInto(const QRect& frame, const QRect& area);

// Fits the window as it is placed now into the available area of the screen under its centre,
// and once more when it is first shown, when the window manager's frame is known. A window that
// fits is not touched; a later move by the user is left alone.
void keepOnScreen(QWidget* window);

}  // namespace szf
