#pragma once

#include <QByteArray>

#include <functional>

// Which of Qt's window-system plugins the editor starts on. On Wayland a program
// cannot place its own window, so in a Wayland session the editor prefers the
// session's X server (XWayland), where the stored window rectangle still works.
namespace DisplayPlatform {

struct Environment
{
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM: the user's own choice
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray display;        // DISPLAY
};

// The platform to ask Qt for, or an empty array to leave Qt's own choice.
// xServerReachable is asked only when the answer depends on it.
QByteArray choose(const Environment &environment,
                  const std::function<bool(const QByteArray &display)> &xServerReachable);

// True when a connection to that X display actually opens, not merely when it is named.
bool xServerReachableAt(const QByteArray &display);

// Sets QT_QPA_PLATFORM from the environment; must run before the application object exists.
void apply();

}
