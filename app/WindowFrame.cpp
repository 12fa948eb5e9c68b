/*
 * Converts a wanted outer rectangle into a client size and frame position, and finds out how thick
 * the window manager's frame will be. requestMargins() asks for the margins before the window is
 * shown; place() subtracts them and keeps the result within the desktop and the coordinate range.
 * On platforms other than X11, requestMargins() returns null margins at once and leaves the caller
 * to find them another way.
 */
#include "WindowFrame.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>

#ifdef QUORVEL_HAS_XCB
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>

#include "XcbAtom.h"
#endif

namespace WindowFrame {

namespace {

// X11 carries window coordinates as signed 16-bit numbers.
constexpr qint64 MinimumCoordinate = -32768;
constexpr qint64 MaximumCoordinate = 32767;

int clampedSide(qint64 outer, qint64 frame, int minimumClient, int desktop)
{
    // The outer max() keeps the upper limit from falling below the lower one, which std::clamp
    // requires. With a frame of 2, a minimum of 100 and a desktop of 1920 the limit is 1918: an
    // outer 320 gives 318, and 5000 gives 1918.
    const qint64 largest = std::max<qint64>(minimumClient, std::min<qint64>(desktop, MaximumCoordinate) - frame);
    return int(std::clamp<qint64>(outer - frame, minimumClient, largest));
}

#ifdef QUORVEL_HAS_XCB

bool managerSupports(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t wanted)
{
    const xcb_atom_t supported = xcbAtom(connection, "_NET_SUPPORTED");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (reply != nullptr && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length is in bytes, and each atom takes four.
        const int count = xcb_get_property_value_length(reply) / 4;
        found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    std::free(reply);
    return found;
}

#endif

}

Placement place(const QRect &outer, const QMargins &frame, const QSize &minimumClient, const QScreen *screen)
{
    // The virtual geometry spans the screens of the whole desktop, so a window may be wider than
    // one monitor.
    const QSize desktop = screen != nullptr ? screen->virtualGeometry().size() : QSize(MaximumCoordinate, MaximumCoordinate);
    Placement placement;
    placement.clientSize = QSize(
        clampedSide(outer.width(), qint64(frame.left()) + frame.right(), minimumClient.width(), desktop.width()),
        clampedSide(outer.height(), qint64(frame.top()) + frame.bottom(), minimumClient.height(), desktop.height()));
    placement.framePosition = QPoint(int(std::clamp<qint64>(outer.x(), MinimumCoordinate, MaximumCoordinate)),
                                     int(std::clamp<qint64>(outer.y(), MinimumCoordinate, MaximumCoordinate)));
    // Wayland does not let a program place its own windows.
    placement.applyPosition = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return placement;
}

QMargins requestMargins(QWindow *window)
{
#ifdef QUORVEL_HAS_XCB
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The X11 interface is null when Qt runs on another platform.
    if (window == nullptr || x11 == nullptr || x11->connection() == nullptr)
        return {};
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t request = xcbAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    // A manager that does not list the request would not answer, and the wait below would only
    // delay the start.
    if (screen == nullptr || request == XCB_ATOM_NONE || !managerSupports(connection, screen->root, request))
        return {};

    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = request;
    // Window managers listen on the root window with these masks, so the request goes there and
    // names the window inside.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // Without the flush the request could stay in the output buffer while the loop waits for its
    // answer.
    xcb_flush(connection);

    // The manager answers by setting _NET_FRAME_EXTENTS, which Qt reads into frameMargins().
    const QDeadlineTimer deadline(500);
    // Qt learns the margins only by processing events. User input is held back, so that no key or
    // click is handled before the window is ready. A frame of zero width on each side looks like
    // no answer and uses up the full 500 ms.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        const QMargins margins = window->frameMargins();
        if (!margins.isNull())
            return margins;
        QThread::msleep(5);
    }
#else
    Q_UNUSED(window);
#endif
    return {};
}

}
