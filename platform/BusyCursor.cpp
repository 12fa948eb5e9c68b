#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

BusyCursor::BusyCursor(qint64 bytes)
    : m_shown(bytes >= NoticeableBytes)
{
    if (!m_shown)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Until the event loop runs again nothing would reach the window system.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyCursor::~BusyCursor()
{
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}
