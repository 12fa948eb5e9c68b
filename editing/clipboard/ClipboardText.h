#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Conversions between the text area's characters and clipboard text, which
// has CR LF between lines.
namespace ClipboardText {

// Text in the store's form as UTF-8 for other programs: CR LF breaks, an
// unpaired surrogate as U+FFFD.
QByteArray utf8FromStore(QByteArrayView storeText);
// The same as a string for this program, unpaired surrogates kept.
QString fromStore(QByteArrayView storeText);

// Clipboard text ready to insert: it ends at its first NUL. (Its line breaks,
// CR LF, lone CR or lone LF, become the text's own as it goes in.)
QString forInsertion(const QString &clipboardText);
// The same in the store's form, '\n' for each of those breaks, made in a
// buffer of exactly its size.
QByteArray storeFromText(QStringView clipboardText);

}
