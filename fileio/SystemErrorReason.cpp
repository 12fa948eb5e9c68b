/*
 * Turns an error number into a Japanese reason by trying several sources in turn: the editor's
 * texts for its own codes, the C library's Japanese catalogue, a built-in table, and at last a
 * text that carries the bare number. The one-argument form supplies the system catalogue, which is
 * built on first use and then shared by later calls.
 */
#include "SystemErrorReason.h"

#include "FileErrorCodes.h"
#include "MessageCatalog.h"
#include "UiTexts.h"

#include <QFile>

#include <cstring>
#include <libintl.h>

namespace {

const MessageCatalog &systemCatalog()
{
    // Where the C library looks for its own messages; the Japanese locale
    // itself need not be generated for its catalogue to be read.
    static const MessageCatalog catalog(QFile::decodeName(::bindtextdomain("libc", nullptr))
                                        + QStringLiteral("/ja/LC_MESSAGES/libc.mo"));
    return catalog;
}

// Walks back from the end, so a mixed tail such as "。\n" goes whole while stops inside the text
// stay. Text made only of such characters becomes empty.
QString withoutTrailingStop(QString reason)
{
    qsizetype end = reason.size();
    while (end > 0) {
        const QChar c = reason.at(end - 1);
        if (!c.isSpace() && c.category() != QChar::Other_Control && c != u'.' && c != u'。')
            break;
        --end;
    }
    reason.truncate(end);
    return reason;
}

} // namespace

QString systemErrorReason(int error)
{
    return systemErrorReason(error, systemCatalog());
}

QString systemErrorReason(int error, const MessageCatalog &catalog)
{
    if (error == NotRegularFileError)
        return UiTexts::NotRegularFileReason;
    if (error == FileReplacedError)
        return UiTexts::FileReplacedReason;
    if (error == SystemFileError)
        return UiTexts::SystemFileReason;
    // The untranslated message is the catalogue's key.
    if (const char *english = ::strerrordesc_np(error)) {
        const QString translated = withoutTrailingStop(catalog.translate(english));
        // An empty translation falls through to the editor's own table.
        if (!translated.isEmpty())
            return translated;
    }
    for (const UiTexts::SystemErrorText &known : UiTexts::SystemErrorTexts) {
        if (known.error == error)
            return QString::fromUtf16(known.text);
    }
    return UiTexts::UnknownSystemErrorReason.arg(error);
}
