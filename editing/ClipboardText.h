#pragma once

#include <QString>

// Conversions between the text area's characters and clipboard text.
namespace ClipboardText {

// A selection as the text area returns it ('\n' between lines) with CR LF breaks.
QString fromSelection(const QString &selectedText);

// Clipboard text ready to insert: it ends at its first NUL, and CR LF, lone CR
// and lone LF all become '\n'.
QString forInsertion(const QString &clipboardText);

}
