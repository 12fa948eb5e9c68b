#include "Application.h"

#include <QLibraryInfo>
#include <QWidget>

#include <algorithm>

#include "ErrorBox.h"
#include "SessionEnd.h"

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Button captions, file dialogs and system error reasons, whatever the locale.
    if (m_qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTexts);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &failure) {
        ErrorBox::show(ErrorBox::messageOf(failure));
    } catch (...) {
        ErrorBox::show(QString());
    }
    return false;
}

bool Application::event(QEvent *event)
{
    // Qt turns a session manager's "die" into this event, which would close
    // every window and so ask the close question. After a confirmed close no
    // window is left, and the quit takes its usual course.
    if (event->type() == QEvent::Quit) {
        const QWidgetList windows = topLevelWidgets();
        if (std::any_of(windows.begin(), windows.end(), [](const QWidget *w) { return w->isVisible(); }))
            SessionEnd::endNow();
    }
    return QApplication::event(event);
}
