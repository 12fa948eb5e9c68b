#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace ErrorBox {

// The failure's message, or its innermost nested failure's when that is not empty.
QString messageOf(const std::exception &failure);
// A "." is added when the message ends in a character after U+002E.
QString textFor(const QString &message);
// Modal, no icon, one OK button; owned as BoxOwner says. Its title is a
// single blank: X11 window managers put the program's name in an empty one.
// Screen readers get a name of its own.
void show(const QString &message);

}
