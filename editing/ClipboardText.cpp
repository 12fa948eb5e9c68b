#include "ClipboardText.h"

namespace ClipboardText {

QString fromSelection(const QString &selectedText)
{
    QString text = selectedText;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString forInsertion(const QString &clipboardText)
{
    QString text = clipboardText;
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}
