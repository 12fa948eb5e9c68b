/*
 * Finds a visible window for a message box to belong to, and gives null when none is shown.
 */
#include "BoxOwner.h"

#include <QApplication>
#include <QMainWindow>

namespace BoxOwner {

QWidget *current()
{
    // The modal widget is tried first, so a box raised over a dialog belongs to that dialog.
    for (QWidget *window : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        if (window != nullptr && window->isVisible())
            return window;
    }
    // The editor has one main window.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(window) != nullptr && window->isVisible())
            return window;
    }
    return nullptr;
}

}
