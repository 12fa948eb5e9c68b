#pragma once

#include <QApplication>
#include <QTranslator>

// The application object: Qt's own texts in Japanese, and a failure that escapes
// any handler is shown in the Error box while the message loop goes on.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    QTranslator m_qtTexts;
};
