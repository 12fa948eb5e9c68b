// A quit request that does not come from the user closing the window (the
// session manager ending the session, the platform quitting the program) ends
// the editor at once: no question, no settings file, exit code 0. Each case
// runs the editor's own application object in a child process of this test.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "Application.h"
#include "FakePrompts.h"
#include "TForm1.h"

namespace {

// Answers Yes, and tells the parent about each question as soon as it is asked.
class TellingPrompts : public FakePrompts
{
public:
    bool quitWhileAsking = false;

    ConfirmationAnswer confirm(const QString &question) override
    {
        std::printf("asked: %s\n", question.toUtf8().constData());
        std::fflush(stdout);
        if (quitWhileAsking) {
            // What a logout does while the close question is open.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        }
        return ConfirmationAnswer::Yes;
    }
};

int runChild(int argc, char *argv[])
{
    const QByteArray scenario = argv[2];
    const QString settingsPath = QString::fromLocal8Bit(argv[3]);
    Application application(argc, argv);
    TForm1 form(settingsPath);
    auto prompts = std::make_unique<TellingPrompts>();
    prompts->quitWhileAsking = scenario == "during the close question";
    form.setPrompts(std::move(prompts));
    form.showMainWindow();

    QTimer::singleShot(0, &form, [&] {
        if (scenario == "session manager") {
            // As Qt's X11 session support delivers the manager's "die".
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        } else if (scenario == "platform quit") {
            QCoreApplication::quit();
        } else {
            form.close();
        }
    });
    const int code = application.exec();
    std::printf("loop ended\n");
    return code;
}

} // namespace

class tst_QuitRequest : public QObject
{
    Q_OBJECT

private slots:
    void endsWithoutQuestionOrSettings_data();
    void endsWithoutQuestionOrSettings();
};

void tst_QuitRequest::endsWithoutQuestionOrSettings_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("expectedOutput");
    QTest::addColumn<bool>("settingsWritten");

    QTest::newRow("session manager") << "session manager" << "" << false;
    QTest::newRow("platform quit") << "platform quit" << "" << false;
    QTest::newRow("during the close question") << "during the close question"
                                               << "asked: 終了します。よろしいですか？\n" << false;
    // The user's own close still asks and writes the settings.
    QTest::newRow("close confirmed") << "close confirmed" << "asked: 終了します。よろしいですか？\nloop ended\n" << true;
}

void tst_QuitRequest::endsWithoutQuestionOrSettings()
{
    QFETCH(QString, scenario);
    QFETCH(QString, expectedOutput);
    QFETCH(bool, settingsWritten);

    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("quorvel.ini"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), scenario, settingsPath});
    QVERIFY(child.waitForFinished(30000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expectedOutput);
    QCOMPARE(QFileInfo::exists(settingsPath), settingsWritten);
}

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_QuitRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitRequest.moc"
