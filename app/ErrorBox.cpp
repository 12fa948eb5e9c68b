/*
 * Turns a failure into the text of a modal message box, preferring the cause nested deepest.
 */
#include "ErrorBox.h"

#include <QMessageBox>

#include "BoxOwner.h"
#include "UiTexts.h"

namespace ErrorBox {

QString messageOf(const std::exception &failure)
{
    try {
        // Throws the nested failure, which the handler below unwraps in turn; with nothing nested
        // it returns, and the failure's own text is used.
        std::rethrow_if_nested(failure);
    } catch (const std::exception &inner) {
        const QString innermost = messageOf(inner);
        if (!innermost.isEmpty())
            return innermost;
    } catch (...) {
    }
    return QString::fromUtf8(failure.what());
}

QString textFor(const QString &message)
{
    // "Disk full" gains a dot; "Disk full!" does not, as "!" comes before "." in the character
    // table.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void show(const QString &message)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral(" "), textFor(message), QMessageBox::Ok,
                    BoxOwner::current());
    box.setAccessibleName(UiTexts::ErrorBoxName);
    box.exec();
}

}
