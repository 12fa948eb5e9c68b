#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace ErrorBox {

// The failure's message, or its innermost nested failure's when that is not empty.
QString MessageOf(const std::exception &failure);
// A "." is added when the message ends in a character after U+002E.
QString TextFor(const QString &message);
// Modal, untitled, no icon, one OK button; owned by the active window.
void Show(const QString &message);

}
