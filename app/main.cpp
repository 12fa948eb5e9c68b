#include <QSettings>

#include "Application.h"
#include "DisplayPlatform.h"
#include "SessionEnd.h"
#include "SettingsPath.h"
#include "StartupFailure.h"
#include "TForm1.h"

int main(int argc, char *argv[])
{
    StartupFailure::InstallFatalHandler();
    DisplayPlatform::Apply();
    Application application(argc, argv);

    // The file dialog keeps its history through QSettings; the editor writes no file
    // but the user's own and its settings file, so point that store nowhere.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    SessionEnd::Install();

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(SettingsPathFor(QCoreApplication::applicationFilePath()));
        form->ShowMainWindow();
    } catch (const std::exception &failure) {
        StartupFailure::Show(StartupFailure::Describe(StartupFailure::KindOf(failure),
                                                      QStringLiteral("メインウィンドウの作成"),
                                                      QString::fromUtf8(failure.what())));
        return 1;
    }
    return application.exec();
}
