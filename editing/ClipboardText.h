#pragma once

#include <QString>

// Conversions between the text area's characters and clipboard text.
namespace ClipboardText {

// A selection as the text area returns it ('\n' between lines) with CR LF breaks.
QString fromSelection(const QString &selectedText);

// Clipboard text ready to insert: it ends at its first NUL. (Its line breaks,
// CR LF, lone CR or lone LF, become the text's own as it goes in.)
QString forInsertion(const QString &clipboardText);

}
