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
    const qsizetype nul = clipboardText.indexOf(QChar(0));
    return nul < 0 ? clipboardText : clipboardText.left(nul);
}

}
