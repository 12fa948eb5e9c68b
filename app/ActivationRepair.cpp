#include "ActivationRepair.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#ifdef QUORVEL_HAS_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

// Long enough for the window manager's own focus change, and Qt's, to come first.
constexpr int CheckDelay = 150;  // ms

}

ActivationRepair::ActivationRepair(QWidget &window)
    : QObject(&window)
    , m_window(window)
{
    m_check.setSingleShot(true);
    m_check.setInterval(CheckDelay);
    connect(&m_check, &QTimer::timeout, this, &ActivationRepair::repair);
    connect(qApp, &QApplication::focusChanged, this, &ActivationRepair::focusChanged);
}

void ActivationRepair::focusChanged(QWidget *, QWidget *now)
{
    if (now == nullptr)
        m_check.start();
    else
        m_check.stop();
}

void ActivationRepair::repair()
{
    if (QApplication::activeWindow() != nullptr || QApplication::activeModalWidget() != nullptr
        || QApplication::activePopupWidget() != nullptr || !m_window.isVisible())
        return;
    // The window system's focus reached Qt, but not its widgets: they were blocked by the dialog then.
    if (QGuiApplication::focusWindow() == m_window.windowHandle()) {
        QApplication::setActiveWindow(&m_window);
        return;
    }
#ifdef QUORVEL_HAS_XCB
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || QGuiApplication::focusWindow() != nullptr)
        return;
    xcb_connection_t *connection = x11->connection();
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (focus == nullptr)
        return;
    const xcb_window_t window = xcb_window_t(m_window.winId());
    const bool ours = focus->focus == window;
    std::free(focus);
    if (!ours)
        return;
    // The focus the window manager gave was passed to the dialog: it is told once more.
    xcb_focus_in_event_t event = {};
    event.response_type = XCB_FOCUS_IN;
    event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    event.event = window;
    event.mode = XCB_NOTIFY_MODE_NORMAL;
    xcb_send_event(connection, false, window, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
#endif
}
