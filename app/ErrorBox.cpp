#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorBox {

QString MessageOf(const std::exception &failure)
{
    try {
        std::rethrow_if_nested(failure);
    } catch (const std::exception &inner) {
        const QString innermost = MessageOf(inner);
        if (!innermost.isEmpty())
            return innermost;
    } catch (...) {
    }
    return QString::fromUtf8(failure.what());
}

QString TextFor(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Show(const QString &message)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), TextFor(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    // X11 window managers show the program's name for an empty title; a blank keeps the bar empty.
    box.setWindowTitle(QStringLiteral(" "));
    box.exec();
}

}
