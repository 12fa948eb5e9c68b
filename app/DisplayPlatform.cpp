#include "DisplayPlatform.h"

#ifdef QUORVEL_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace DisplayPlatform {

QByteArray choose(const Environment &environment,
                  const std::function<bool(const QByteArray &display)> &xServerReachable)
{
    // Qt treats an empty QT_QPA_PLATFORM as unset, and so do we.
    if (!environment.qpaPlatform.isEmpty() || environment.waylandDisplay.isEmpty())
        return {};
    if (!environment.display.isEmpty() && xServerReachable(environment.display))
        return QByteArrayLiteral("xcb");
    return QByteArrayLiteral("wayland");
}

bool xServerReachableAt(const QByteArray &display)
{
#ifdef QUORVEL_HAS_XCB
    if (display.isEmpty())
        return false;
    // DISPLAY may name a server that is gone; connecting also wakes an XWayland
    // that the compositor starts on demand.
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
#else
    Q_UNUSED(display);
    return false;
#endif
}

void apply()
{
    const Environment environment{qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")};
    const QByteArray platform = choose(environment, xServerReachableAt);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

}
