#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// Gives a window back the activation Qt lost. When a modal dialog closes, the
// window manager hands the focus back to the window under it; on X11 that
// can happen while Qt still counts the dialog as modal, and Qt then leaves
// the window inactive, or gives its activation to the dialog, which is going.
// No widget has the focus, and the keys typed next go nowhere. Shortly after
// the focus left every widget, this looks again: where the window system
// says the window has the focus, Qt is told so.
class ActivationRepair : public QObject
{
public:
    explicit ActivationRepair(QWidget &window);

private:
    void focusChanged(QWidget *before, QWidget *now);
    void repair();

    QWidget &m_window;
    QTimer m_check;
};
