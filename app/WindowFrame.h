#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWindow;

// Placing a window by its outer rectangle, frame included.
namespace WindowFrame {

struct Placement
{
    QSize clientSize;
    QPoint framePosition;
    bool applyPosition = true;
};

// The client size and frame position that give the outer rectangle, kept within
// what the window system can take: X11 coordinates are 16-bit, and a window
// larger than the whole desktop would only cost memory for its backing store.
Placement place(const QRect &outer, const QMargins &frame, const QSize &minimumClient, const QScreen *screen);

// The frame the window manager will draw around a window that is not shown yet,
// where it can tell (X11 managers that support _NET_REQUEST_FRAME_EXTENTS);
// otherwise empty margins.
QMargins requestMargins(QWindow *window);

}
