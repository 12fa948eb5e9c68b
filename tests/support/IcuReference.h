#pragma once

// What the decoders must give, written plainly and with ICU converting in
// one call: the reference the tests and the fuzz targets compare with.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

// The line rules written plainly, one character at a time; a single empty
// line is no lines at all, as the text area counts them.
inline QStringList referenceLines(const QString &text)
{
    if (text.isEmpty())
        return QStringList();
    QStringList lines{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar(0))
            break;
        if (c != u'\r' && c != u'\n') {
            lines.last() += c;
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (i + 1 < text.size())
            lines.append(QString());
        else if (text.size() > 2 && text.endsWith(u"\r\n"))
            lines.append(QString());
    }
    return lines == QStringList{QString()} ? QStringList() : lines;
}

inline void substituteFffd(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                           UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// A legacy charset converted by ICU in one call, each fault as U+FFFD: what
// the editor's tables and pieces must give.
inline QStringList referenceLegacyLines(QByteArrayView bytes, const char *charset)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(charset, &err);
    ucnv_setToUCallBack(conv, substituteFffd, nullptr, nullptr, nullptr, &err);
    QString text(bytes.size() * 2 + 16, Qt::Uninitialized);
    UChar *target = reinterpret_cast<UChar *>(text.data());
    const char *source = bytes.data();
    ucnv_toUnicode(conv, &target, target + text.size(), &source, bytes.data() + bytes.size(), nullptr, true, &err);
    ucnv_close(conv);
    if (U_FAILURE(err))
        return {QStringLiteral("<ICU failed>")};
    text.truncate(target - reinterpret_cast<UChar *>(text.data()));
    return referenceLines(text);
}

