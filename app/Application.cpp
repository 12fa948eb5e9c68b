#include "Application.h"

#include <QLibraryInfo>

#include "ErrorBox.h"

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
        ErrorBox::Show(ErrorBox::MessageOf(failure));
    } catch (...) {
        ErrorBox::Show(QString());
    }
    return false;
}
