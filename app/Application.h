#pragma once

#include <QApplication>
#include <QTranslator>

// The application object: Qt's own texts in Japanese, and a failure that escapes
// any handler is shown in the Error box while the message loop goes on. A quit
// request that does not follow a confirmed close of the window (the session
// manager ending the session, the platform quitting the program) ends the
// editor at once, with no question and no settings written.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *event) override;

private:
    QTranslator m_qtTexts;
};
