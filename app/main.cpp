#include <QSettings>

#include <csignal>

#include "Application.h"
#include "DisplayPlatform.h"
#include "SessionEnd.h"
#include "SettingsPath.h"
#include "StartupFailure.h"
#include "TForm1.h"
#include "UiTexts.h"

int main(int argc, char *argv[])
{
    SessionEnd::install();
    StartupFailure::installFatalHandler();
    DisplayPlatform::apply();
    Application application(argc, argv);

    // The file dialog keeps its history through QSettings; the editor writes no file
    // but the user's own and its settings file, so point that store nowhere.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    SessionEnd::listen();
#ifdef SIGXFSZ
    // Past a file-size limit a write then fails like a full disk, with its
    // message, instead of ending the editor with the user's text.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(settingsPathFor(QCoreApplication::applicationFilePath()));
        form->showMainWindow();
    } catch (const std::exception &failure) {
        StartupFailure::show(StartupFailure::describe(StartupFailure::kindOf(failure),
                                                      UiTexts::MainWindowCreation,
                                                      QString::fromUtf8(failure.what())));
        return 1;
    }
    return application.exec();
}
