#include "BoxOwner.h"

#include <QApplication>
#include <QWidget>

#include "TForm1.h"

namespace BoxOwner {

QWidget *current()
{
    for (QWidget *window : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        if (window != nullptr && window->isVisible())
            return window;
    }
    return Form1 != nullptr && Form1->isVisible() ? Form1 : nullptr;
}

}
